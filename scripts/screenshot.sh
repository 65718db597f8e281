#!/bin/bash
# Makes docs/images/sign-in-dialog.png from the real dialog, under a virtual display when the
# machine has none. Usage: bash scripts/screenshot.sh [BUILD_DIR]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build}
picture=$source_dir/docs/images/sign-in-dialog.png

cmake -S "$source_dir" -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target qrv-screenshot
mkdir -p "$(dirname "$picture")"
if [[ -n ${DISPLAY:-} ]]; then
  "$build_dir/tools/qrv-screenshot/qrv-screenshot" "$picture"
else
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$build_dir/tools/qrv-screenshot/qrv-screenshot" "$picture"
fi
