#!/usr/bin/env bash
# Fails when docs/lua-api.md or docs/luals/brio.lua differ from what the binding and
# script/surface/descriptions.txt generate, and when a class or member scripts reach has no
# description (or a description names what they no longer reach): brio api names each.
# Usage: check-api-docs.sh BRIO SOURCE_DIR
set -euo pipefail
brio=$1
src=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
if ! "$brio" api --markdown "$out/lua-api.md" --luals "$out/luals" >/dev/null; then
  echo "script/surface/descriptions.txt does not match the binding (brio api --missing prints what to add)"
  status=1
fi
for pair in "lua-api.md:$out/lua-api.md" "luals/brio.lua:$out/luals/brio.lua"; do
  doc=${pair%%:*}
  if ! cmp -s "$src/docs/$doc" "${pair#*:}"; then
    echo "docs/$doc is stale: run brio api --markdown docs/lua-api.md --luals docs/luals"
    status=1
  fi
done
exit $status
