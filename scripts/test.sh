#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs the whole test suite (under a
# virtual display when the machine has none).
#   QRV_BUILD_DIR   build folder (default: build)
#   QRV_CMAKE_ARGS  extra configure arguments, e.g. -DQRV_SANITIZE=ON
#   QRV_CTEST_ARGS  extra ctest arguments, e.g. -L unit
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh

build="${QRV_BUILD_DIR:-build}"
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QRV_BUILD_TYPE:-RelWithDebInfo}" ${QRV_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"

# shellcheck disable=SC2206
run=(ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)" ${QRV_CTEST_ARGS:-})
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${run[@]}"
else
  "${run[@]}"
fi
