#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in and its tools, and runs the demo host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
build="${QRV_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target qrv-demo
# The sign-in dialog needs a display; a machine without one gets a virtual one.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$build/tools/qrv-demo/qrv-demo"
fi
exec "$build/tools/qrv-demo/qrv-demo"
