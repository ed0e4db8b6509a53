#!/usr/bin/env bash
# Runs every benchmark executable, then the side-by-side peer scripts.
set -euo pipefail
dir=${1:-build/bench}
here=$(cd "$(dirname "$0")" && pwd)
for bin in "$dir"/bench/bench_*; do
  [ -x "$bin" ] || continue
  echo "== $(basename "$bin")"
  "$bin" --benchmark_min_time=0.2
done
for script in "$here"/peers/*.sh; do
  [ -f "$script" ] || continue
  echo "== $(basename "$script")"
  bash "$script" "$dir"
done
echo "== scroll_heap.sh"
bash "$here/scroll_heap.sh" "$dir"
