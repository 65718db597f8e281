#!/bin/bash
# usage: packages_test.sh PACKAGES_BUILD_DIR
# Builds the Debian packages, holds them to lintian, unpacks every one into a scratch root and
# builds and signs in the three example hosts with the root's files only.
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
packages_build=$1
scratch=$(mktemp -d /tmp/qrv-packages-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
logged() {  # logged LOG COMMAND...: runs COMMAND, showing its output only when it fails
  local log=$1; shift
  "$@" >"$log" 2>&1 || { cat "$log"; fail "$*"; }
}

out=$scratch/out
logged "$scratch/packages.log" bash "$source/packaging/build-debian-packages.sh" "$packages_build" "$out"
deb() { echo "$out/$1_1.1.0_$2.deb"; }
packages=(libquorvault-login1 libquorvault-login-dev qrv-reg quorvault-login-devkit
          libquorvault-login1-dbg qrv-reg-dbg quorvault-login-devkit-dbg)
debs=("$(deb quorvault-login-doc all)")
for package in "${packages[@]}"; do debs+=("$(deb "$package" amd64)"); done
for file in "${debs[@]}"; do [[ -f $file ]] || fail "no $(basename "$file")"; done
[[ $(ls "$out"/*.deb | wc -l) -eq ${#debs[@]} ]] || fail "other packages than these: $(ls "$out")"

# No error and no warning; what lintian still notes is explained in packaging/lintian-notes.md.
lintian_output=$(lintian --display-info --pedantic "${debs[@]}" 2>&1)
lintian_output=$(grep -v '^running with root privileges' <<<"$lintian_output" || true)
echo "lintian:"; echo "${lintian_output:-  (nothing)}"
! grep -q '^[EW]:' <<<"$lintian_output" || fail "lintian reports errors or warnings"

for file in "${debs[@]}"; do
  echo "dpkg -c $(basename "$file"):"
  dpkg -c "$file"
done

field() { dpkg-deb -f "$(deb "$1" "${3:-amd64}")" "$2"; }
runtime=$(deb libquorvault-login1 amd64)
depends=$(field libquorvault-login1 Depends)
for needed in libc6 libcurl4 libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0 libjsoncpp25; do
  [[ $depends == *"$needed"* ]] || fail "libquorvault-login1 does not depend on $needed: $depends"
done
[[ $(field libquorvault-login-dev Depends) == "libquorvault-login1 (= 1.1.0)" ]] ||
  fail "the -dev package's Depends: $(field libquorvault-login-dev Depends)"
[[ $(field quorvault-login-devkit Depends) == *"libquorvault-login1 (= 1.1.0)"*"qrv-reg"* ]] ||
  fail "the devkit's Depends: $(field quorvault-login-devkit Depends)"
control=$scratch/control
dpkg-deb -e "$runtime" "$control"
[[ $(cat "$control/shlibs") == "libquorvault-login 1 libquorvault-login1 (>= 1.1.0)" ]] ||
  fail "shlibs: $(cat "$control/shlibs")"
[[ $(cat "$control/conffiles") == /etc/quorvault/quorvault-login.json ]] ||
  fail "conffiles: $(cat "$control/conffiles")"
grep -qx 'activate-noawait ldconfig' "$control/triggers" || fail "no ldconfig trigger"

root=$scratch/root
for file in "${debs[@]}"; do dpkg-deb -x "$file" "$root"; done
lib=$root/usr/lib/x86_64-linux-gnu
for file in etc/quorvault/quorvault-login.json usr/include/quorvault/login_plugin.h \
            usr/lib/x86_64-linux-gnu/pkgconfig/quorvault-login.pc \
            usr/lib/x86_64-linux-gnu/cmake/quorvault-login/quorvault-login-config.cmake \
            usr/lib/x86_64-linux-gnu/quorvault/qrv-sign-in-window \
            usr/lib/x86_64-linux-gnu/quorvault/sdk/QRVSDK64.dll usr/bin/qrv-service usr/bin/qrv-reg \
            usr/share/man/man1/qrv-reg.1.gz usr/share/man/man1/qrv-service.1.gz \
            usr/share/man/man3/QRV_InitLoginDLL.3.gz usr/share/man/man5/quorvault-login.json.5.gz \
            usr/share/doc/quorvault-login-doc/README.md; do
  [[ -e $root/$file ]] || fail "no $file in the packages"
done
# Stripped, with the debug information where a debugger finds it by the build id.
for binary in "$lib/libquorvault-login.so.1.1.0" "$lib/quorvault/qrv-sign-in-window" "$root/usr/bin/qrv-reg"; do
  [[ $(file -b "$binary") == *", stripped"* ]] || fail "$binary is not stripped"
  id=$(readelf -n "$binary" | sed -n 's/^ *Build ID: *//p')
  [[ -s $root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug ]] || fail "no debug information for $binary"
done
# The manual pages come from the reference pages and read as manual pages.
man_page=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man3/QRV_InitLoginDLL.3.gz" 2>&1)
[[ $man_page == *"QRV_InitLoginDLL - initialise the plug-in"* && $man_page == *"RETURN VALUE"* ]] ||
  fail "QRV_InitLoginDLL(3): $man_page"

# The examples as the package ships them; only the scratch root's plug-in can be found, so
# nothing of the source or build tree can stand in. The GTK 4 host finds it through its CMake
# package, the other two through pkg-config, the root being pkg-config's sysroot.
examples=$root/usr/share/doc/quorvault-login-doc/examples
build_example() {  # build_example NAME [CMAKE ARGUMENTS...]
  local name=$1; shift
  logged "$scratch/$name.log" cmake -S "$examples/$name" -B "$scratch/$name" -G Ninja -DCMAKE_CXX_FLAGS=-Werror "$@"
  logged "$scratch/$name.log" cmake --build "$scratch/$name"
  local header
  header=$(ninja -C "$scratch/$name" -t deps | awk 'index($0, "quorvault/login_plugin.h") && !found { print $1; found = 1 }')
  [[ $(realpath "$header") == "$root/usr/include/quorvault/login_plugin.h" ]] ||
    fail "$name: the header came from $header, not from the scratch root"
}
build_example gtk4-host "-DCMAKE_PREFIX_PATH=$root/usr"
(
  export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$lib/pkgconfig
  build_example host
  build_example qt6-host
)
hosts=("$scratch/host/example-host" "$scratch/gtk4-host/gtk4-example-host" "$scratch/qt6-host/qt6-example-host")

# The unpacked library reads the settings of the root's etc/; without an installed service SDK
# library the host says so instead of failing to start.
export LD_LIBRARY_PATH=$lib QRV_SYSCONFDIR=$root/etc QRV_REGISTRY_DIR=$scratch/registry
unset QRV_SETTINGS
for host in "${hosts[@]}"; do
  libraries=$(ldd "$host")  # whole, before matching: pipefail would count ldd's SIGPIPE
  [[ $libraries == *"$lib/libquorvault-login.so.1 "* ]] || fail "$host did not load the unpacked library: $libraries"
done
set +e
output=$("${hosts[0]}" --app "Brennick Lectern" --version 12.1 --client kit \
         --registry-path 'HKEY_CURRENT_USER\Software\Brennick\Lectern 12.1' 2>&1)
status=$?
set -e
[[ $status -eq 1 && $output == *"QRVSDK64.dll was not"* ]] || fail "example host: status $status: $output"

# The whole road with the packages' files only, for each host: the dialog, then the automatic
# sign-in, whose result each toolkit host shows on its UI thread.
[[ -n ${DISPLAY:-} ]] || { echo "no display: the sign-in is not tried"; exit 77; }
for host in "${hosts[@]}"; do
  set +e
  output=$(bash "$examples/host/sign-in-against-local-service.sh" "$host" "$root/usr" 2>&1)
  status=$?
  set -e
  signed_in=$(grep -c "signed in:" <<<"$output" || true)
  [[ $status -eq 0 && $signed_in -eq 2 && $output == *"e-mail:  ada@example.test"* &&
     $output == *"QRV_IsLogin: 1"* ]] || fail "$(basename "$host") did not sign in: status $status: $output"
  echo "$(basename "$host") signed in against the local service"
done
