#!/bin/bash
# Makes docs/images/sign-in-dialog.png and sign-in-dialog-loading.png from the real dialog over
# a stand-in host window, framed by a window manager (openbox), on a virtual display of the
# pictures' size. Usage: bash scripts/screenshot.sh [BUILD_DIR]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build}
images=$source_dir/docs/images

command -v openbox >/dev/null || { echo "screenshot.sh needs openbox (bash scripts/bootstrap.sh)" >&2; exit 1; }
cmake -S "$source_dir" -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target qrv-screenshot
mkdir -p "$images"
# The window manager frames the windows; the tool's exit status is the script's.
xvfb-run -a -s "-screen 0 960x680x24 -noreset" bash -c '
  openbox >/dev/null 2>&1 &
  manager=$!
  sleep 1
  status=0
  "$@" || status=$?
  kill "$manager"
  exit "$status"' screenshot "$build_dir/tools/qrv-screenshot/qrv-screenshot" \
  "$images/sign-in-dialog.png" "$images/sign-in-dialog-loading.png"
