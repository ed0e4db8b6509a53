#!/usr/bin/env bash
# The software raster on every core beside SDL2's software renderer, in one
# run: the scene of bench/render_scene.cpp (500 alpha-blended 96x48 images of
# a 128x128 texture, 100 labels of 1,200 glyphs, 1280x720, every image
# moving each frame) drawn by our raster with 1, 2, 4 and 8 threads and by
# SDL_RenderCopy (blending, linear filtering; glyphs from the atlas pages).
#   frame      off-screen: the list built and drawn (goal <= 0.25x SDL's);
#   window     in a window under Xvfb: ours drawn, uploaded and presented as
#              `brio run` shows a frame, SDL's presented on its window.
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
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/out.json" 2>/dev/null
python3 - "$work/out.json" "$(nproc)" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
ms = {}
for r in runs:
    if r.get("aggregate_name") != "median":
        continue
    name = r["run_name"].split("/process_time")[0]
    ms[name] = (r["real_time"], r["cpu_time"])
sdl = ms.get("BM_SceneSdl", (0, 0))[0]
sdlw = ms.get("BM_SceneSdlWindow", (0, 0))[0]
print(f"raster scene 1280x720 (500 images, 100 labels), median of 3, {sys.argv[2]} cores:")
print(f"  {'threads':>7}  {'frame ms':>8}  {'cpu ms':>6}  {'x SDL':>5}  {'goal':>6}"
      + (f"  {'window ms':>9}  {'x SDL':>5}" if sdlw else ""))
for t in (1, 2, 4, 8):
    real, cpu = ms.get(f"BM_Scene/threads:{t}", (0, 0))
    ratio = real / sdl if sdl else 0
    line = f"  {t:>7}  {real:8.2f}  {cpu:6.2f}  {ratio:5.2f}  {'met' if ratio <= 0.25 else 'MISSED':>6}"
    if sdlw:
        wreal = ms.get(f"BM_SceneWindow/threads:{t}", (0, 0))[0]
        line += f"  {wreal:9.2f}  {wreal / sdlw:5.2f}"
    print(line)
line = f"  {'SDL2':>7}  {sdl:8.2f}  {ms.get('BM_SceneSdl', (0, 0))[1]:6.2f}  {1:5.2f}  {'':>6}"
if sdlw:
    line += f"  {sdlw:9.2f}  {1:5.2f}"
print(line + "   (SDL_CreateSoftwareRenderer, SDL_RenderCopy per image and glyph)")
PY
