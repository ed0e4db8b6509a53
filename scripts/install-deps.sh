#!/usr/bin/env bash
# Installs the Debian packages Brio Shell builds against. Idempotent: does nothing
# when every package is present; otherwise prints what it installs. No prompts.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format clang-tidy pkg-config
  liblua5.4-dev lua5.4 lua-cjson-dev
  libpugixml-dev libzip-dev zlib1g-dev nettle-dev libssl-dev libcurl4-openssl-dev
  nlohmann-json3-dev libutfcpp-dev libstb-dev libjpeg-dev libsodium-dev
  libsdl2-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-dejavu-core fonts-wqy-microhei
  libopenal-dev libsndfile1-dev libvorbis-dev xvfb xauth libx11-dev
  googletest libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  openssl zip unzip curl python3 locales love
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
