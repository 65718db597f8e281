#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in and its tools, and runs the demo host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
build="${QRV_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target qrv-demo
exec "$build/tools/qrv-demo/qrv-demo"
