#!/usr/bin/env bash
# Builds the Debian packages: the product configured with the Debian prefix (so the Multi-Arch
# library folder and /etc) and Debian's hardening flags, then CPack's DEB generator.
#   usage: build-debian-packages.sh BUILD_DIR OUT_DIR
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "$1")
out=$(realpath -m "$2")
cd "$source"  # dpkg-buildflags maps the working folder out of the debug information

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DQRV_BUILD_TESTS=OFF -DQRV_BUILD_BENCH=OFF \
  "-DCMAKE_C_FLAGS=$(flags CPPFLAGS) $(flags CFLAGS)" \
  "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" "-DCMAKE_SHARED_LINKER_FLAGS=$(flags LDFLAGS)" \
  "-DCMAKE_MODULE_LINKER_FLAGS=$(flags LDFLAGS)" >/dev/null
cmake --build "$build"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out"
