#!/usr/bin/env bash
# What a player waits for an update, beside the plain tools. A real static web
# server (Debian's nginx; brio serve when nginx cannot start) hands out three
# content folders on loopback: 2 packages of 2.5 MiB, 20 packages of 2.5 MiB,
# 200 packages of 0.25 MiB (incompressible bytes and text mixed). For each, in
# one run, interleaved, median of 5:
#   brio    `brio run GAME --headless` with IsAutoUpdate on and an empty cache,
#           from process start until its log says the update is installed;
#   tools   a shell script: curl fetching the three records and every package
#           over one connection, md5sum of each package, unzip of each into a folder.
# Prints the ratio brio / tools per set and the longest frame during the update.
# $1: a build directory holding brio (build/bench or build/release).
# $2 (optional): another build directory, timed in the same rounds (interleaved)
#     and printed beside it, to compare a change with what came before.
# BRIO_BENCH_DIR: where the files go (default /dev/shm, else $TMPDIR or /tmp).
set -euo pipefail
build=${1:-build/bench}
brio="$build/brio"
[ -x "$brio" ] || { echo "update peers: $brio not built" >&2; exit 1; }
base=""
if [ -n "${2:-}" ]; then
  base="$2/brio"
  [ -x "$base" ] || { echo "update peers: $base not built" >&2; exit 1; }
fi
for tool in python3 curl unzip md5sum; do
  command -v "$tool" >/dev/null || { echo "update peers: $tool not on PATH, skipped"; exit 0; }
done

root=${BRIO_BENCH_DIR:-/dev/shm}
[ -d "$root" ] && [ -w "$root" ] || root=${TMPDIR:-/tmp}
dir=$(mktemp -d "$root/brio-update-peers.XXXXXX")
chmod 755 "$dir"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

# The three package sets, packed as the update serves them.
python3 - "$dir" <<'PY'
import json, os, random, sys
d = sys.argv[1]
rng = random.Random(0x2545F4914F6CDD1D)
words = ["local ", "function ", "return ", "end\n", "self.", "id=", "<Item ", "/>\n",
         "window", "Config", "value ", "0, "]
def text(size):
    out = []
    n = 0
    while n < size:
        w = words[rng.randrange(len(words))]
        out.append(w)
        n += len(w)
    return "".join(out).encode()
# name: (packages, incompressible files x KiB, text files x KiB)
sets = {"p2": (2, 8, 315, 4, 64), "p20": (20, 8, 315, 4, 64), "p200": (200, 2, 100, 2, 25)}
for name, (count, blobs, blobKiB, texts, textKiB) in sets.items():
    for p in range(count):
        pkg = os.path.join(d, "src", name, "packages", "pack%03d" % p)
        os.makedirs(os.path.join(pkg, "Art"), exist_ok=True)
        os.makedirs(os.path.join(pkg, "Data"), exist_ok=True)
        for f in range(blobs):
            with open(os.path.join(pkg, "Art", "blob%d.bin" % f), "wb") as out:
                out.write(rng.randbytes(blobKiB * 1024))
        for f in range(texts):
            with open(os.path.join(pkg, "Data", "file%d.txt" % f), "wb") as out:
                out.write(text(textKiB * 1024))
    with open(os.path.join(d, "src", name, "content.json"), "w") as out:
        json.dump({"ProgramVersion": "1.0", "Version": "1.0"}, out)
PY
for set in p2 p20 p200; do
  "$brio" pack version "$dir/src/$set" "$dir/www/$set" >/dev/null
done
rm -rf "$dir/src"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
peer="nginx"
if command -v nginx >/dev/null; then
  mkdir -p "$dir/nginx"
  cat >"$dir/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx/nginx.pid;
error_log $dir/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $dir/nginx;
  proxy_temp_path $dir/nginx;
  fastcgi_temp_path $dir/nginx;
  uwsgi_temp_path $dir/nginx;
  scgi_temp_path $dir/nginx;
  types { application/xml xml; application/zip zip; }
  server { listen 127.0.0.1:$port; root $dir/www; }
}
EOF
  nginx -p "$dir/nginx" -c "$dir/nginx/nginx.conf" 2>"$dir/nginx/start.log" &
  server=$!
  for _ in $(seq 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/p2/VersionInfo.xml" && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
  done
  if ! curl -sf -o /dev/null "http://127.0.0.1:$port/p2/VersionInfo.xml"; then
    echo "update peers: nginx did not start ($(head -c 300 "$dir/nginx/start.log")); brio serve instead"
    kill "$server" 2>/dev/null || true
    server=""
  fi
else
  echo "update peers: nginx not installed (scripts/install-deps.sh); brio serve instead"
fi
if [ -z "$server" ]; then
  peer="brio serve"
  "$brio" serve "$dir/www" --port "$port" --quiet >"$dir/serve.log" 2>&1 &
  server=$!
  for _ in $(seq 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/p2/VersionInfo.xml" && break
    sleep 0.05
  done
fi
url="http://127.0.0.1:$port"

# One game package per set, its ServerConfig pointing at the set.
for set in p2 p20 p200; do
  "$brio" new "$dir/game-$set" >/dev/null
  sed -i 's#<IsAutoUpdate>false</IsAutoUpdate>#<IsAutoUpdate>true</IsAutoUpdate>#' \
    "$dir/game-$set/Config/SystemConfig.xml"
  cat >"$dir/game-$set/Config/ServerConfig.xml" <<EOF
<root><ServerConfig><id>0</id><CfgMapURL>$url/$set/CfgURLConfig.xml</CfgMapURL><Version>1.0</Version></ServerConfig></root>
EOF
  echo "<root><ProgramVersion>1.0</ProgramVersion></root>" >"$dir/game-$set/Config/VersionInfo.xml"
done

# The tools' script: the records and every package over one curl, then md5sum, then unzip.
cat >"$dir/tools.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
base=$1 www=$2 out=$3
rm -rf "$out"; mkdir -p "$out/files"
args=()
for f in CfgURLConfig.xml ServerURLConfig.xml VersionInfo.xml; do args+=(-o "$out/$f" "$base/$f"); done
for p in "$www"/packages/*.zip; do n=${p##*/}; args+=(-o "$out/$n" "$base/packages/$n"); done
curl -sSf "${args[@]}"
md5sum "$out"/*.zip >/dev/null
for p in "$out"/*.zip; do unzip -o -q "$p" -d "$out/files"; done
EOF
chmod +x "$dir/tools.sh"

python3 - "$dir" "$url" "$peer" "$brio" $base <<'PY'
import os, re, shutil, statistics, subprocess, sys, time
d, url, peer = sys.argv[1:4]
brios = sys.argv[4:]  # the build measured, then the one to compare with
installed = re.compile(r"VersionManager2: (\d+) package\(s\), ([\d.]+) MiB, installed in "
                       r"[\d.]+ s \(longest frame (\d+) ms\)")

def ours(s, brio):
    data = os.path.join(d, "data-" + s)
    shutil.rmtree(data, ignore_errors=True)
    t = time.perf_counter()
    p = subprocess.Popen([brio, "run", os.path.join(d, "game-" + s), "--headless", "--data", data,
                          "--seconds", "60"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True, errors="replace")
    frame = None
    for line in p.stderr:
        m = installed.search(line)
        if m:
            elapsed = time.perf_counter() - t
            frame = int(m.group(3))
            break
    else:
        p.wait()
        raise SystemExit("update peers: brio run ended without installing the update (set %s)" % s)
    p.terminate()
    p.communicate()
    return elapsed, frame

def tools(s):
    out = os.path.join(d, "tools-" + s)
    t = time.perf_counter()
    subprocess.run([os.path.join(d, "tools.sh"), url + "/" + s, os.path.join(d, "www", s), out],
                   check=True)
    elapsed = time.perf_counter() - t
    shutil.rmtree(out, ignore_errors=True)
    return elapsed

sets = {"p2": ("2 packages", 1.0), "p20": ("20 packages", 0.8), "p200": ("200 packages", 0.8)}
for s in sets:  # warm-up
    for brio in brios:
        ours(s, brio)
    tools(s)
# set -> (tools, then per build: times, longest frames)
times = {s: ([], [([], []) for _ in brios]) for s in sets}
for _ in range(5):
    for s in sets:
        for i, brio in enumerate(brios):
            a, frame = ours(s, brio)
            times[s][1][i][0].append(a); times[s][1][i][1].append(frame)
        times[s][0].append(tools(s))
print(f"Update as the player waits it, from {peer} on loopback (median of 5, interleaved)")
if len(brios) > 1:
    print(f"(beside {brios[1]}: its time and ratio in the last columns)")
print(f"{'set':26} {'brio run':>9} {'tools':>9} {'ratio':>6} {'goal':>5}  longest frame"
      + ("   before  ratio" if len(brios) > 1 else ""))
for s, (label, goal) in sets.items():
    size = sum(os.path.getsize(os.path.join(d, "www", s, "packages", n))
               for n in os.listdir(os.path.join(d, "www", s, "packages")))
    b = statistics.median(times[s][0])
    a = statistics.median(times[s][1][0][0])
    ratio = a / b
    name = "%s, %.1f MiB" % (label, size / 1048576)
    line = (f"{name:26} {a * 1000:7.0f}ms {b * 1000:7.0f}ms {ratio:6.2f} {goal:5.2f}  "
            f"{max(times[s][1][0][1]):4} ms  {'ok' if ratio <= goal else 'ABOVE GOAL'}")
    if len(brios) > 1:
        other = statistics.median(times[s][1][1][0])
        line += f"  {other * 1000:5.0f}ms {other / b:6.2f}"
    print(line)
PY
