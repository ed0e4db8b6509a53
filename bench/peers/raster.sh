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
  --benchmark_color=false 2>/dev/null | sed -n '/^scene /,$p'
