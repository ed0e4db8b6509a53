#!/usr/bin/env bash
# What an idle screen costs, beside a raw SDL2 loop, in one run under Xvfb:
#   login   `brio run demo/BrioDemo` showing its login window, nothing touched
#           (goal <= 3% of one core);
#   lobby   the same game logged in (a copy of the package whose login window
#           presses play at once), its coin spinning (goal <= 10%);
#           and the lobby again with --renderer sdl;
#   sdl     bench/peers/sdl_idle.c: SDL's software renderer presenting the same
#           1280x720 picture every 16 ms, as an unoptimised game loop does.
# Each runs in a 1280x720 window on its own; after a warm-up its CPU time (user
# + system, every thread, from /proc/PID/stat) is read over BRIO_IDLE_SECONDS
# (default 10). Prints the share of one core of each and their ratios to sdl.
# $1: a build directory holding brio (build/bench or build/release).
# BRIO_IDLE_SHOTS: a folder to write a screenshot of login and lobby into.
set -euo pipefail
build=${1:-build/bench}
brio="$build/brio"
[ -x "$brio" ] || { echo "idle peers: $brio not built" >&2; exit 1; }
brio=$(cd "$(dirname "$brio")" && pwd)/brio
here=$(cd "$(dirname "$0")" && pwd)
demo="$here/../../demo/BrioDemo"
for tool in Xvfb sdl2-config cc; do
  command -v "$tool" >/dev/null || { echo "idle peers: $tool not on PATH, skipped"; exit 0; }
done
seconds=${BRIO_IDLE_SECONDS:-10}
warm=${BRIO_IDLE_WARMUP:-4}
work=$(mktemp -d)
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cc -O2 -o "$work/sdl_idle" "$here/sdl_idle.c" $(sdl2-config --cflags --libs)

# The lobby's package: the login window presses play with a name, once.
cp -r "$demo" "$work/lobby"
cat >>"$work/lobby/Lua/Demo/Login.lua" <<'LUA'
local shown = Login.OnShow
local pressed = false
Login.OnShow = function(window)
    shown(window)
    if pressed then return end
    pressed = true
    Custom.ScriptThread.DoAction(function()
        window:GetUIInputField("@InputName").text = "Bench"
        Login.Play()
    end, 0.5)
end
return Login
LUA
# The module returned before the lines added: return the patched one instead.
python3 - "$work/lobby/Lua/Demo/Login.lua" <<'PY'
import sys
p = sys.argv[1]
s = open(p).read()
first = s.index("\nreturn Login\n")
open(p, "w").write(s[:first] + s[first + len("\nreturn Login"):])
PY

display=""
for n in $(seq 90 120); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if [ -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  kill "$xpid" 2>/dev/null || true
  xpid=""
done
[ -n "$display" ] || { echo "idle peers: no Xvfb display could start" >&2; exit 1; }
export DISPLAY=$display
hz=$(getconf CLK_TCK)

ticks() {  # utime + stime of process $1
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}
# Starts "$@", waits the warm-up, prints its share of one core (percent) over
# the measured seconds, stops it.
measure() {
  "$@" >"$work/out.log" 2>&1 &
  local pid=$!
  sleep "$warm"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "idle peers: $1 ended early:" >&2
    tail -5 "$work/out.log" >&2
    exit 1
  fi
  local t0 w0 t1 w1
  t0=$(ticks "$pid")
  w0=$(date +%s.%N)
  sleep "$seconds"
  t1=$(ticks "$pid")
  w1=$(date +%s.%N)
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v a="$t0" -v b="$t1" -v s="$w0" -v e="$w1" -v hz="$hz" \
    'BEGIN { printf "%.2f", (b - a) / hz / (e - s) * 100 }'
}

run_game() {  # $1: package, $2: data folder, then more options
  mkdir -p "$2"
  measure "$brio" run "$1" --offline --mute --data "$2" --window 1280x720 -q "${@:3}"
}
login=$(run_game "$demo" "$work/data-login")
lobby=$(run_game "$work/lobby" "$work/data-lobby")
lobbySdl=$(run_game "$work/lobby" "$work/data-lobby-sdl" --renderer sdl)
sdl=$(measure "$work/sdl_idle")

if [ -n "${BRIO_IDLE_SHOTS:-}" ]; then
  mkdir -p "$BRIO_IDLE_SHOTS"
  "$brio" run "$demo" --offline --mute --data "$work/shot-login" --window 1280x720 -q \
    --frames 90 --screenshot "$BRIO_IDLE_SHOTS/login.png" >/dev/null 2>&1 || true
  "$brio" run "$work/lobby" --offline --mute --data "$work/shot-lobby" --window 1280x720 -q \
    --frames 240 --screenshot "$BRIO_IDLE_SHOTS/lobby.png" >/dev/null 2>&1 || true
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0) ? "%.2f" : "-", a / b }'; }
verdict() { awk -v a="$1" -v g="$2" 'BEGIN { print (a <= g) ? "met" : "MISSED" }'; }
echo "idle 1280x720 window, % of one core over ${seconds} s (Xvfb $display):"
echo "  brio login screen  ${login}%  ratio to raw SDL $(ratio "$login" "$sdl")  goal <= 3%: $(verdict "$login" 3)"
echo "  brio lobby (coin)  ${lobby}%  ratio to raw SDL $(ratio "$lobby" "$sdl")  goal <= 10%: $(verdict "$lobby" 10)"
echo "  brio lobby, --renderer sdl  ${lobbySdl}%  ratio to raw SDL $(ratio "$lobbySdl" "$sdl")"
echo "  raw SDL2 loop      ${sdl}%  (software renderer, same picture every 16 ms)"
