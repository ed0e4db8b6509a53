#!/usr/bin/env bash
# Installs the Debian packages Brio Shell builds against, and the debugger tests' npm
# package in tests/dap. Idempotent: does nothing when everything is present; otherwise
# prints what it installs. No prompts.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format clang-tidy pkg-config
  liblua5.4-dev lua5.4 lua-cjson-dev
  libpugixml-dev libzip-dev zlib1g-dev nettle-dev libssl-dev libcurl4-openssl-dev
  nlohmann-json3-dev libutfcpp-dev libstb-dev libjpeg-dev libsodium-dev
  libsdl2-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-dejavu-core fonts-wqy-microhei
  libopenal-dev libsndfile1-dev libvorbis-dev xvfb xauth libx11-dev
  googletest libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  openssl zip unzip curl python3 locales nginx nftables iproute2 vde2 love
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The debugger's tests drive it with a Debug Adapter Protocol client from npm, under node.
# Debian's nodejs and npm come only where no node is there yet (a machine may have its own).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
dap="$(cd "$(dirname "$0")/.." && pwd)/tests/dap"
if command -v npm >/dev/null 2>&1 && [ ! -d "$dap/node_modules/@vscode/debugadapter-testsupport" ]; then
  echo "install-deps: npm ci in tests/dap"
  (cd "$dap" && npm ci --no-audit --no-fund --loglevel=error)
fi
