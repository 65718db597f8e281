#!/bin/bash
# usage: install_prefix_test.sh BUILD_DIR
# Installs the build with `cmake --install --prefix` into a scratch folder and builds and signs
# in the three example hosts with that folder's pkg-config file and CMake package only: the
# installed tree works where it is put, nothing of it lands outside.
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
scratch=$(mktemp -d /tmp/qrv-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=tests/packaging/packaging_test_lib.sh
. "$source/tests/packaging/packaging_test_lib.sh"

prefix=$scratch/installed
manifest=$scratch/install_manifest.txt
logged "$scratch/install.log" cmake --install "$build" --prefix "$prefix"
sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$scratch/install.log" >"$manifest"
[[ -s $manifest ]] || fail "cmake --install installed nothing"
! grep -v "^$prefix/" "$manifest" || fail "installed outside $prefix"
for file in etc/quorvault/quorvault-login.json include/quorvault/login_plugin.h \
            lib/pkgconfig/quorvault-login.pc lib/cmake/quorvault-login/quorvault-login-config.cmake \
            lib/libquorvault-login.so.1 lib/quorvault/qrv-sign-in-window share/doc/quorvault-login/LICENSE; do
  [[ -e $prefix/$file ]] || fail "no $file in the installed tree"
done
# Moved after the install, it still works: nothing in it names the folder it was installed to.
moved=$scratch/moved
mv "$prefix" "$moved"
! grep -rlF "$prefix" "$moved/lib/pkgconfig" "$moved/lib/cmake" || fail "the installed files name $prefix"

build_examples "$source/examples" "$moved" "$moved/lib"
sign_in_examples "$source/examples" "$moved" "$moved/lib"
