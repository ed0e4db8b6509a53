#!/usr/bin/env bash
# MD5Tool, DESCrypto and ZIPTool side by side with md5sum, openssl enc and unzip,
# on the same inputs in a tmpfs folder. $1: the bench build directory.
set -euo pipefail
build=${1:-build/bench}
bin="$build/bench/bench_storage_peers"
if [ ! -x "$bin" ]; then
  echo "storage peers: $bin not built" >&2
  exit 1
fi
for tool in python3 md5sum openssl unzip; do
  command -v "$tool" >/dev/null || { echo "storage peers: $tool not on PATH, skipped"; exit 0; }
done

root=/dev/shm
[ -d "$root" ] && [ -w "$root" ] || root=${TMPDIR:-/tmp}
dir=$(mktemp -d "$root/brio-storage-peers.XXXXXX")
trap 'rm -rf "$dir"' EXIT

"$bin" --prepare "$dir"
BRIO_BENCH_STORAGE_DIR="$dir" "$bin" --benchmark_filter='GetByFilePath|Decrypt|Decompress' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$dir/ours.json" --benchmark_out_format=json >/dev/null

python3 - "$dir" <<'PY'
import json, os, statistics, subprocess, sys, time

d = sys.argv[1]
key = "3ca952e70b6df184"
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
ours = {b["run_name"].split("/iterations:")[0]: b["real_time"] * scale[b["time_unit"]]
        for b in json.load(open(os.path.join(d, "ours.json")))["benchmarks"]
        if b.get("aggregate_name") == "median"}

def peer(cmd, runs=3):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)  # warm-up
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return statistics.median(times)

def unpacked_bytes():
    total = 0
    for base, _, files in os.walk(os.path.join(d, "unpacked")):
        total += sum(os.path.getsize(os.path.join(base, f)) for f in files)
    return total

rows = [
    ("MD5 of a 256 MiB file", "MD5Tool.GetByFilePath/256MiB", "md5sum",
     ["md5sum", os.path.join(d, "md5.bin")], os.path.getsize(os.path.join(d, "md5.bin")), 1.05),
    ("DES-CBC open of 64 MiB", "DESCrypto.Decrypt/64MiB", "openssl enc -d -des-cbc",
     ["openssl", "enc", "-d", "-des-cbc", "-provider", "legacy", "-provider", "default",
      "-K", key, "-iv", key, "-in", os.path.join(d, "des.sealed"), "-out", os.devnull],
     os.path.getsize(os.path.join(d, "des.sealed")), 1.0),
    ("Unpack 2,000 files (tmpfs)", "ZIPTool.DecompressToDirectory/2000files", "unzip -o -q",
     ["unzip", "-o", "-q", os.path.join(d, "pack.zip"), "-d", os.path.join(d, "unpacked")],
     None, 1.0),
]
print(f"{'case':28} {'ours MiB/s':>11} {'peer MiB/s':>11} {'ratio':>6} {'goal':>5}  peer")
status = 0
for label, name, peer_name, cmd, size, goal in rows:
    theirs = peer(cmd)
    if size is None:
        size = unpacked_bytes()
    mine = ours[name]
    ratio = theirs / mine
    verdict = "ok" if ratio >= goal else "BELOW GOAL"
    mib = 1024 * 1024
    print(f"{label:28} {size / mib / mine:11.1f} {size / mib / theirs:11.1f} {ratio:6.2f} "
          f"{goal:5.2f}  {peer_name} ({mine * 1000:.0f} ms vs {theirs * 1000:.0f} ms) {verdict}")
PY
