#!/usr/bin/env bash
# The Lua heap's swing and the process's peak resident size while the demo's
# ranking scrolls (bench/scroll_heap.lua), with the host's collector and with
# each Lua mode set explicitly, for the demo's fill and for one that also makes
# a value (a Color) per row. Usage: bench/scroll_heap.sh [BUILD_DIR] [STEPS]
set -euo pipefail
dir=${1:-build/release}
steps=${2:-100000}
here=$(cd "$(dirname "$0")" && pwd)
brio="$dir/brio"
[ -x "$brio" ] || { echo "no $brio (build it first)" >&2; exit 2; }
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
for fill in "" values; do
  for mode in host incremental generational; do
    rm -rf "${data:?}"/*
    /usr/bin/time -f "peak resident size %M KB" "$brio" script "$here/scroll_heap.lua" \
      --package "$here/../demo/BrioDemo" --offline --mute --data "$data" -q -- "$steps" $mode $fill 2>&1 |
      grep -E "collector|steps|heap|resident"
  done
done
