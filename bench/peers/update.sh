#!/usr/bin/env bash
# The update flow side by side with curl and unzip: brio serve hands out one
# content folder of 20 packages (about 50 MiB) on loopback; VersionManager2
# brings an empty cache up to date from it, and curl fetches the same package
# files followed by unzip of each, in the same run. $1: the bench build directory.
set -euo pipefail
build=${1:-build/bench}
bin="$build/bench/bench_update_flow"
brio="$build/brio"
for f in "$bin" "$brio"; do
  [ -x "$f" ] || { echo "update peers: $f not built" >&2; exit 1; }
done
for tool in python3 curl unzip; do
  command -v "$tool" >/dev/null || { echo "update peers: $tool not on PATH, skipped"; exit 0; }
done

root=/dev/shm
[ -d "$root" ] && [ -w "$root" ] || root=${TMPDIR:-/tmp}
dir=$(mktemp -d "$root/brio-update-peers.XXXXXX")
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

"$bin" --prepare "$dir"
"$brio" serve "$dir/content" --port 0 --quiet >"$dir/serve.log" &
server=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's#.*http://127.0.0.1:\([0-9]*\)/.*#\1#p' "$dir/serve.log")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "update peers: brio serve did not start" >&2; exit 1; }
url="http://127.0.0.1:$port/"

BRIO_BENCH_UPDATE_DIR="$dir" BRIO_BENCH_UPDATE_URL="$url" "$bin" \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$dir/ours.json" --benchmark_out_format=json >/dev/null

python3 - "$dir" "$url" <<'PY'
import json, os, shutil, statistics, subprocess, sys, time

d, url = sys.argv[1], sys.argv[2]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
ours = [b["real_time"] * scale[b["time_unit"]]
        for b in json.load(open(os.path.join(d, "ours.json")))["benchmarks"]
        if b.get("aggregate_name") == "median"][0]
names = sorted(os.listdir(os.path.join(d, "content", "packages")))
size = sum(os.path.getsize(os.path.join(d, "content", "packages", n)) for n in names)

def peer():
    out = os.path.join(d, "peer")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    t = time.perf_counter()
    args = ["curl", "-sSf"]
    for n in ["VersionInfo.xml"] + names:
        args += ["-o", os.path.join(out, n), url + ("packages/" + n if n.endswith(".zip") else n)]
    subprocess.run(args, check=True)
    for n in names:
        subprocess.run(["unzip", "-o", "-q", os.path.join(out, n), "-d", os.path.join(out, "files")],
                       check=True)
    return time.perf_counter() - t

peer()  # warm-up
theirs = statistics.median(peer() for _ in range(3))
mib = 1024 * 1024
ratio = theirs / ours
print(f"{'case':36} {'ours MiB/s':>11} {'peer MiB/s':>11} {'ratio':>6} {'goal':>5}  peer")
zips = [n for n in names if n.endswith(".zip")]
label = "Update, %d package%s, %.1f MiB" % (len(zips), "" if len(zips) == 1 else "s", size / mib)
print(f"{label:36} {size / mib / ours:11.1f} "
      f"{size / mib / theirs:11.1f} {ratio:6.2f} {1.0:5.2f}  curl + unzip "
      f"({ours * 1000:.0f} ms vs {theirs * 1000:.0f} ms) {'ok' if ratio >= 1.0 else 'BELOW GOAL'}")
PY
