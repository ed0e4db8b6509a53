#!/usr/bin/env bash
# The software raster on every core beside SDL2's software renderer, in one
# run: the scene of bench/render_scene.cpp (500 alpha-blended 96x48 images of
# a 128x128 texture, 100 labels of 1,200 glyphs, 1280x720, every image
# moving each frame) drawn by our raster with 1, 2, 4 and 8 threads and by
# SDL_RenderCopy (blending, linear filtering; glyphs from the atlas pages).
#   frame      off-screen: the list built and drawn (goal <= 0.25x SDL's);
#   window     in a window under Xvfb: ours drawn, uploaded and presented as
#              `brio run` shows a frame, SDL's presented on its window.
# The bench prints the table after its runs (the fastest of three of each).
# Then, in the same Xvfb, LÖVE 11.4 (OpenGL; Mesa's llvmpipe here) draws the
# same scene in a 1280x720 window, vsync off: the same texture, images,
# positions and labels (DejaVu Sans 18 px, as Text objects laid out once);
# the mean of 300 frames (events, draw, present) after 60, the fastest of
# three runs, and its CPU time (user + system, every thread) over those frames.
# $1: the bench build directory (its bench/bench_render_scene).
set -euo pipefail
build=${1:-build/bench}
bin="$build/bench/bench_render_scene"
[ -x "$bin" ] || { echo "raster peers: $bin not built" >&2; exit 1; }
work=$(mktemp -d)
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

filter='BM_Scene/|BM_SceneSdl/'
if command -v Xvfb >/dev/null; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xpid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      filter='BM_Scene/|BM_SceneSdl/|BM_SceneWindow/|BM_SceneSdlWindow/'
      break
    fi
    kill "$xpid" 2>/dev/null || true
    xpid=""
  done
fi
"$bin" --benchmark_filter="$filter" --benchmark_min_time=1 --benchmark_repetitions=3 \
  --benchmark_color=false 2>/dev/null | sed -n '/^scene /,$p' >"$work/table"
cat "$work/table"

peer="LÖVE 11.4 (OpenGL, llvmpipe)"
if ! command -v love >/dev/null; then
  echo "$peer: love not on PATH, no figure"
  exit 0
fi
if [ -z "$xpid" ]; then
  echo "$peer: no Xvfb display could start, no figure"
  exit 0
fi
game="$work/love"
mkdir -p "$game"
font=$(fc-match -f '%{file}' "DejaVu Sans" 2>/dev/null || true)
[ -f "$font" ] && cp "$font" "$game/font.ttf"
cat >"$game/conf.lua" <<'LUA'
function love.conf(t)
  t.window.title = "LoveScene"
  t.window.width, t.window.height = 1280, 720
  t.window.vsync = 0
  for _, m in ipairs({ "audio", "sound", "joystick", "physics", "touch", "video" }) do
    t.modules[m] = false
  end
end
LUA
cat >"$game/main.lua" <<'LUA'
local W, H, IW, IH, TEX = 1280, 720, 96, 48, 128
local WARM, FRAMES = 60, 300

local function ticks()  -- utime + stime of this process
  local f = io.open("/proc/self/stat")
  if not f then return -1 end
  local fields = {}
  for v in f:read("*a"):gsub("^.*%) ", ""):gmatch("%S+") do fields[#fields + 1] = v end
  f:close()
  return tonumber(fields[12]) + tonumber(fields[13])
end

function love.run()
  local data = love.image.newImageData(TEX, TEX)
  data:mapPixel(function(x, y)
    local edge = x < 4 or y < 4 or x >= TEX - 4 or y >= TEX - 4
    local a = edge and 255 or 96 + bit.band(bit.bxor(x, y), 127)
    return x * 2 / 255, y * 2 / 255, 160 / 255, a / 255
  end)
  local image = love.graphics.newImage(data)
  image:setFilter("linear", "linear")
  local font = love.filesystem.getInfo("font.ttf") and love.graphics.newFont("font.ttf", 18)
    or love.graphics.newFont(18)
  local labels = {}
  for i = 0, 99 do
    labels[i] = { love.graphics.newText(font, "Player #" .. (10000 + i * 7)),
                  (i * 241) % (W - 220), (i * 67) % (H - 30) }
  end
  local g, sx, sy = love.graphics, IW / TEX, IH / TEX
  local function frame(f)
    love.event.pump()
    for name in love.event.poll() do
      if name == "quit" then return false end
    end
    g.origin()
    g.clear(26 / 255, 26 / 255, 51 / 255, 1)
    g.setBlendMode("alpha")
    g.setColor(1, 1, 1, 1)
    for i = 0, 499 do
      g.draw(image, (i * 149 + f * 7) % (W - IW), (i * 83 + f * 3) % (H - IH), 0, sx, sy)
    end
    for i = 0, 99 do
      local l = labels[i]
      g.draw(l[1], l[2], l[3])
    end
    g.present()
    return true
  end
  return function()
    local f = 0
    for _ = 1, WARM do f = f + 1; if not frame(f) then return 1 end end
    local c0, t0 = ticks(), love.timer.getTime()
    for _ = 1, FRAMES do f = f + 1; if not frame(f) then return 1 end end
    local t1, c1 = love.timer.getTime(), ticks()
    print(string.format("lovescene ms=%.3f ticks=%d seconds=%.4f renderer=%s",
      (t1 - t0) / FRAMES * 1000, c1 - c0, t1 - t0, select(4, g.getRendererInfo())))
    return 0
  end
end
LUA
# The fastest of three runs, as the bench takes the fastest of its three.
for _ in 1 2 3; do
  XDG_RUNTIME_DIR="$work" timeout -k 5 120 love "$game" 2>"$work/love.err" | grep '^lovescene ' || true
done >"$work/love.out"
out=$(sed 's/.* ms=\([0-9.]*\).*/\1 &/' "$work/love.out" | sort -n | head -1 | cut -d' ' -f2-)
ms=$(printf '%s\n' "$out" | sed -n 's/.* ms=\([0-9.]*\).*/\1/p')
if [ -z "$ms" ]; then
  echo "$peer: LÖVE could not start here (no GL?), no figure: $(tail -1 "$work/love.err")"
  exit 0
fi
field() { printf '%s\n' "$out" | sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }
renderer=${out#* renderer=}
cpu=$(awk -v t="$(field ticks)" -v s="$(field seconds)" -v hz="$(getconf CLK_TCK)" -v n=300 \
  'BEGIN { if (t < 0) print "cpu -"; else printf "cpu %.2f ms/frame (%.1f cores)", t / hz / n * 1000, t / hz / s }')
window() { awk -v t="$1" '$1 == t && NF >= 6 { print $5 }' "$work/table"; }
ratio() { [ -n "$1" ] && awk -v a="$1" -v b="$ms" 'BEGIN { printf "%.2f", a / b }' || echo "-"; }
case "$renderer" in *llvmpipe*) note="" ;; *) note="  (renderer: $renderer)" ;; esac
echo "$peer  window ms ${ms}  ${cpu}  ours/LÖVE window: 1 thread $(ratio "$(window 1)"), 8 threads $(ratio "$(window 8)")${note}"
