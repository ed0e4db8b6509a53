#!/usr/bin/env bash
# Packet scrambling against memcpy of the same 64 KiB in the same run, stream
# cutting, the loopback burst and the send latency, with their goals.
# $1: the bench build directory.
set -euo pipefail
build=${1:-build/bench}
bin="$build/bench/bench_net_packets"
if [ ! -x "$bin" ]; then
  echo "net peers: $bin not built" >&2
  exit 1
fi
command -v python3 >/dev/null || { echo "net peers: python3 not on PATH, skipped"; exit 0; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bin" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null

python3 - "$out" <<'PY'
import json, sys

runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name", "median") != "median":
        continue
    runs[b["run_name"].split("/")[0]] = b

def gbps(name):
    return runs[name]["bytes_per_second"] / 1e9

memcpy = gbps("BM_Memcpy64K")
for name, label in (("BM_Encrypt64K", "Encrypt"), ("BM_Decrypt64K", "Decrypt")):
    v = gbps(name)
    print(f"{label:8s} 64 KiB: {v:6.2f} GB/s  memcpy {memcpy:6.2f} GB/s  ratio {v / memcpy:5.2f}  "
          f"goal >= 1 GB/s: {'met' if v >= 1 else 'MISSED'}")
split = runs["BM_SplitPackets20"]["items_per_second"] / 1e6
print(f"SplitPackets, 20-byte packets: {split:6.1f} M packets/s  goal >= 5: {'met' if split >= 5 else 'MISSED'}")
burst = runs["BM_LoopbackBurst100k"]
print(f"Loopback, 100,000 x 20 bytes: {burst['packets_per_s'] / 1e3:7.1f} k packets/s, "
      f"{burst['cpu_ns_per_packet']:6.1f} ns CPU per packet (bounded by the 10 ms receive pause)")
lat = runs["BM_SendLatency"]
print(f"Send to server receipt: median {lat['median_ms']:5.1f} ms, p99 {lat['p99_ms']:5.1f} ms, "
      f"max {lat['max_ms']:5.1f} ms (50 ms send tick)")
PY
