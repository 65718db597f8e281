#!/bin/bash
# usage: packages_test.sh BUILD_DIR EXAMPLE_CXX_FLAGS
set -euo pipefail
build=$1
example_flags=$2
scratch=$(mktemp -d /tmp/qrv-packages-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
plugin_deb=$(ls "$scratch"/out/quorvault-login_*.deb)
devkit_deb=$(ls "$scratch"/out/quorvault-login-devkit_*.deb)

# dpkg-shlibdeps found what the library needs at run time.
depends=$(dpkg-deb -f "$plugin_deb" Depends)
for needed in libc6 libcurl4 libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0 libjsoncpp25; do
  [[ $depends == *"$needed"* ]] || fail "quorvault-login does not depend on $needed: $depends"
done
[[ -n $(dpkg-deb -f "$devkit_deb" Depends) ]] || fail "quorvault-login-devkit has no Depends"

root=$scratch/root
dpkg-deb -x "$plugin_deb" "$root"
dpkg-deb -x "$devkit_deb" "$root"
for file in usr/include/quorvault/login_plugin.h usr/lib/pkgconfig/quorvault-login.pc \
            usr/lib/quorvault-login.json usr/lib/cmake/quorvault-login/quorvault-login-config.cmake \
            usr/share/doc/quorvault-login/README.md \
            usr/share/doc/quorvault-login/images/sign-in-dialog.png \
            usr/share/doc/quorvault-login/examples/host/main.cpp usr/bin/qrv-service usr/bin/qrv-reg \
            usr/lib/quorvault/sdk/QRVSDK64.dll usr/lib/quorvault/sdk/QRVSDK64.conf \
            usr/lib/quorvault/qrv-sign-in-window; do
  [[ -e $root/$file ]] || fail "no $file in the packages"
done

# The example as the package ships it; only the scratch root is searched, so nothing of the
# source or build tree can stand in.
example=$root/usr/share/doc/quorvault-login/examples/host
export PKG_CONFIG_LIBDIR=$root/usr/lib/pkgconfig
export PKG_CONFIG_PATH=$root/usr/lib/pkgconfig
cmake -S "$example" -B "$scratch/host" -G Ninja "-DCMAKE_CXX_FLAGS=$example_flags" >"$scratch/host.log" 2>&1 ||
  { cat "$scratch/host.log"; fail "configuring the example host"; }
cmake --build "$scratch/host" >>"$scratch/host.log" 2>&1 ||
  { cat "$scratch/host.log"; fail "building the example host"; }
header=$(ninja -C "$scratch/host" -t deps | awk 'index($0, "quorvault/login_plugin.h") && !found { print $1; found = 1 }')
[[ $(realpath "$header") == "$root/usr/include/quorvault/login_plugin.h" ]] ||
  fail "the header came from $header, not from the scratch root"

# Started against the unpacked library: the settings file beside it is read, and without an
# installed service SDK library the host says so instead of failing to start.
export LD_LIBRARY_PATH=$root/usr/lib
export QRV_REGISTRY_DIR=$scratch/registry
unset QRV_SETTINGS
set +e
output=$("$scratch/host/example-host" --app "Brennick Lectern" --version 12.1 --client kit \
         --registry-path 'HKEY_CURRENT_USER\Software\Brennick\Lectern 12.1' 2>&1)
status=$?
set -e
[[ $status -eq 1 && $output == *"QRVSDK64.dll was not"* ]] || fail "example host: status $status: $output"
# Read whole before matching: a reader that stops at the first match would kill ldd with SIGPIPE
# mid-list, and pipefail would count that as a failure.
libraries=$(ldd "$scratch/host/example-host")
[[ $libraries == *"$root/usr/lib/libquorvault-login.so"* ]] ||
  fail "the example host did not load the unpacked library: $libraries"

# The whole road with the packages' files only: the dialog, then the automatic sign-in. Under
# AddressSanitizer the desktop libraries' process-long allocations would read as leaks here; the
# tests check the plug-in's own.
[[ -n ${DISPLAY:-} ]] || { echo "no display: the sign-in is not tried"; exit 77; }
set +e
output=$(ASAN_OPTIONS=detect_leaks=0 bash "$example/sign-in-against-local-service.sh" \
         "$scratch/host/example-host" "$root/usr" 2>&1)
status=$?
set -e
signed_in=$(grep -c "signed in:" <<<"$output" || true)
[[ $status -eq 0 && $signed_in -eq 2 && $output == *"e-mail:  ada@example.test"* &&
   $output == *"QRV_IsLogin: 1"* ]] || fail "the example host did not sign in: status $status: $output"
echo "the packages build the example host, and it signs in against the local service"
