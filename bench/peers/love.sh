#!/usr/bin/env bash
# Making a value from a script: Vector3.New(i, 2, 3) under `brio script`
# against LÖVE 11.4 building a comparable object, love.math.newTransform(i, 2, 3),
# with its JIT off, in the same loop and the same run; goal <= 150 ns.
# $1: the bench build directory (its brio).
set -euo pipefail
build=${1:-build/bench}
brio="$build/brio"
if [ ! -x "$brio" ]; then
  echo "love peers: $brio not built" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same loop for both: best of five rounds of a million, after a warm-up.
loop() {  # $1: the constructor expression
  cat <<LUA
local make = $1
local function round(n)
  local t = os.clock()
  for i = 1, n do local v = make(i, 2, 3) end
  return (os.clock() - t) / n * 1e9
end
round(100000)
local best = math.huge
for _ = 1, 5 do best = math.min(best, round(1000000)) end
print(string.format("ns=%.1f", best))
LUA
}

loop "Vector3.New" >"$work/brio.lua"
mkdir -p "$work/package" "$work/data"
if ! out=$("$brio" script -q --package "$work/package" --data "$work/data" "$work/brio.lua" \
  2>"$work/brio.err"); then
  echo "love peers: brio script failed:" >&2
  cat "$work/brio.err" >&2
  exit 1
fi
ours=$(printf '%s\n' "$out" | sed -n 's/.*ns=\([0-9.]*\).*/\1/p' | tail -1)
if [ -z "$ours" ]; then
  echo "love peers: brio script gave no figure" >&2
  exit 1
fi

theirs=""
if command -v love >/dev/null; then
  mkdir -p "$work/game"
  cat >"$work/game/conf.lua" <<'LUA'
function love.conf(t)
  t.window = false
  for _, m in ipairs({ "window", "graphics", "audio", "sound", "joystick", "physics" }) do
    t.modules[m] = false
  end
end
LUA
  { echo 'if jit then jit.off() end'; loop "love.math.newTransform"; echo 'love.event.quit()'; } \
    >"$work/game/main.lua"
  run_love() { XDG_RUNTIME_DIR="$work" "$@" love "$work/game" 2>/dev/null | sed -n 's/.*ns=\([0-9.]*\).*/\1/p' | tail -1; }
  theirs=$(run_love timeout 120 || true)
  if [ -z "$theirs" ] && command -v xvfb-run >/dev/null; then
    theirs=$(run_love timeout 120 xvfb-run -a || true)
  fi
fi

verdict=$(awk -v a="$ours" 'BEGIN { print (a <= 150) ? "met" : "MISSED" }')
if [ -n "$theirs" ]; then
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
  echo "Vector3.New(i, 2, 3): ${ours} ns  LÖVE 11.4 newTransform(i, 2, 3), JIT off: ${theirs} ns" \
    " ratio ${ratio}  goal <= 150 ns: ${verdict}"
else
  echo "Vector3.New(i, 2, 3): ${ours} ns  (LÖVE could not run here: no peer figure)" \
    " goal <= 150 ns: ${verdict}"
fi
