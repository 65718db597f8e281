#!/bin/bash
# Builds the source package from this tree and the binary packages from its .dsc with
# dpkg-buildpackage, holds them to lintian and hardening-check, unpacks every one into a scratch
# root and runs the package's own test there: the three example hosts built and signed in with
# the root's files only.
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d /tmp/qrv-packages-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=tests/packaging/packaging_test_lib.sh
. "$source/tests/packaging/packaging_test_lib.sh"

version=$(project_version)
out=$scratch/out
build_packages "$out"
changes=$out/quorvault-login_${version}_amd64.changes
dsc=$out/quorvault-login_$version.dsc
deb() { echo "$out/$1_${version}_${2:-amd64}.deb"; }
packages=(libquorvault-login1 libquorvault-login-dev qrv-reg quorvault-login-devkit
          libquorvault-login1-dbgsym qrv-reg-dbgsym quorvault-login-devkit-dbgsym)
debs=("$(deb quorvault-login-doc all)")
for package in "${packages[@]}"; do debs+=("$(deb "$package")"); done
for file in "$changes" "$dsc" "$out/quorvault-login_$version.tar.xz" "${debs[@]}"; do
  [[ -f $file ]] || fail "no $(basename "$file")"
done
[[ $(ls "$out"/*.deb | wc -l) -eq ${#debs[@]} ]] || fail "other packages than these: $(ls "$out")"

# The source and every binary package: no error and no warning, and exactly the tags that
# packaging/lintian-notes.md explains, each on the packages it names there.
lintian_output=$(lintian --display-info --pedantic --display-experimental "$changes" "$dsc" 2>&1)
lintian_output=$(grep -v '^running with root privileges' <<<"$lintian_output" || true)
echo "lintian:"; echo "${lintian_output:-  (nothing)}"
! grep -q '^[EW]:' <<<"$lintian_output" || fail "lintian reports errors or warnings"
# A note reads "- `TAG` on `PACKAGE`, `PACKAGE`: why", the source package as `source`.
said=$(sed -En 's/^[IPX]: ([^ :]+)( source)?: ([a-z0-9-]+).*/\3 \1\2/p' <<<"$lintian_output" |
  sed 's/ quorvault-login source$/ source/' | sort -u)
noted=$(sed -En 's/^- `([a-z0-9-]+)` on (`[^:]*):.*/\1 \2/p' "$source/packaging/lintian-notes.md" |
  while read -r tag packages; do
    for package in $(grep -o '`[^`]*`' <<<"$packages" | tr -d '`'); do echo "$tag $package"; done
  done | sort -u)
[[ $said == "$noted" ]] || fail "lintian's tags and packaging/lintian-notes.md differ:
lintian: $said
notes:   $noted"

for file in "${debs[@]}"; do
  echo "dpkg -c $(basename "$file"):"
  dpkg -c "$file"
  [[ $(ar t "$file") == *data.tar.xz* ]] || fail "$(basename "$file") is not compressed with xz"
done

field() { dpkg-deb -f "$(deb "$1" "${3:-amd64}")" "$2"; }
exact="(= $version)"
depends=$(field libquorvault-login1 Depends)
for needed in ca-certificates libc6 libcurl4 libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0 libjsoncpp25; do
  [[ $depends == *"$needed"* ]] || fail "libquorvault-login1 does not depend on $needed: $depends"
done
# Loaded only for the Secret Service key: recommended, not required.
[[ $(field libquorvault-login1 Recommends) == *libsecret-1-0* ]] ||
  fail "libquorvault-login1 does not recommend libsecret-1-0: $(field libquorvault-login1 Recommends)"
[[ $(field libquorvault-login-dev Depends) == "libquorvault-login1 $exact" ]] ||
  fail "the -dev package's Depends: $(field libquorvault-login-dev Depends)"
[[ $(field quorvault-login-devkit Depends) == *"libquorvault-login1 $exact"*"qrv-reg $exact"* ]] ||
  fail "the devkit's Depends: $(field quorvault-login-devkit Depends)"
for package in libquorvault-login1 libquorvault-login-dev; do
  [[ $(field $package Multi-Arch) == same ]] || fail "$package is not Multi-Arch: same"
done
# WebKit runs both by path to confine the page.
for needed in bubblewrap xdg-dbus-proxy; do
  [[ $(field libquorvault-login1 Depends) == *"$needed"* ]] || fail "the library's Depends lacks $needed"
done
[[ $(field libquorvault-login1 Version) == "$version" ]] || fail "the packages' version is not the project's $version"

control=$scratch/control
dpkg-deb -e "$(deb libquorvault-login1)" "$control"
[[ $(cat "$control/shlibs") == "libquorvault-login 1 libquorvault-login1 (>= $version)" ]] ||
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
            usr/share/man/man3/QRV_InitLoginDLL.3.gz usr/share/man/man3/QRV_HostContext.3.gz \
            usr/share/man/man3/QRV_SessionRecord.3.gz usr/share/man/man3/QRV_AutoLoginCallback.3.gz \
            usr/share/man/man3/QRV_OpenUrlCallback.3.gz usr/share/man/man5/quorvault-login.json.5.gz \
            usr/share/doc/quorvault-login-doc/README.md usr/share/doc/quorvault-login-doc/examples/host/main.cpp; do
  [[ -e $root/$file ]] || fail "no $file in the packages"
done
# The symbols file names exactly the library's exports, each since this version.
exports=$(nm -D --defined-only "$lib/libquorvault-login.so.$version" | awk '$2 == "T" { print $3 }' | sort)
symbols=$(awk '/^ QRV_/ { sub(/@Base/, "", $1); print $1 }' "$control/symbols" | sort)
[[ -n $exports && $exports == "$symbols" ]] || fail "symbols file: $symbols; the library's exports: $exports"
# Each export is there since a version the changelog has an entry for.
released=$(sed -n 's/^quorvault-login (\([^)]*\)) .*/\1/p' "$source/debian/changelog")
while read -r symbol since; do
  grep -qxF "$since" <<<"$released" || fail "symbols: $symbol since $since, which the changelog never released"
done < <(awk '/^ QRV_/ { print $1, $2 }' "$control/symbols")
! grep -v '^libquorvault-login.so.1 \|^\* Build-Depends-Package\|^ QRV_[A-Za-z]*@Base [0-9.]*$' "$control/symbols" ||
  fail "symbols: other lines than the exports'"
# Every page in section 3 carries the exports' prefix: a record's plain name could be another
# library's page.
! find "$root/usr/share/man/man3" -type f,l ! -name 'QRV_*' | grep . || fail "manual pages in section 3 without the prefix"
# man-db still finds each by the name on its NAME line.
manuals=$scratch/manuals
cp -r "$root/usr/share/man" "$manuals"
logged "$scratch/mandb.log" mandb -q "$manuals"
for name in HostContext SessionRecord AutoLoginCallback OpenUrlCallback LoginDialogEndedCallback; do
  [[ $(man -M "$manuals" -w "$name" 2>&1) == "$manuals/man3/QRV_$name.3.gz" ]] || fail "man $name: $(man -M "$manuals" -w "$name" 2>&1)"
done
# The toolkit adapter headers need the host's toolkit: the -dev package suggests both kinds.
suggests=$(field libquorvault-login-dev Suggests)
[[ $suggests == *"libgtk-3-dev | libgtk-4-dev"* && $suggests == *"qt6-base-dev | qtbase5-dev"* ]] ||
  fail "the -dev package's Suggests: $suggests"
# Every program and library of the packages: PIE, RELRO, BIND_NOW, the stack protector, fortified
# calls where there are any, stack-clash protection where a frame is large enough to need a
# probe. hardening-check passes what it cannot tell, so the compilers' lines in the debug
# information must name stack-clash and control-flow protection for every compile. The linker
# leaves out the control-flow mark hardening-check looks for, since this glibc's startup files
# (crti.o, crtn.o) carry none; forcing it would claim landing pads their _init and _fini lack.
while IFS= read -r -d '' elf; do
  [[ $(file -b "$elf") == ELF* ]] || continue
  # qrv-service calls no checkable C library function in a checkable form (lintian-notes.md).
  fortify=(); [[ $elf == "$root/usr/bin/qrv-service" ]] && fortify=(--nofortify)
  report=$(hardening-check --nocfprotection "${fortify[@]}" "$elf" 2>&1) || fail "hardening-check $elf:
$report"
done < <(find "$root" -path "$root/usr/lib/debug" -prune -o -type f -print0)
compilers=$(find "$root/usr/lib/debug" -type f | while read -r debug; do
  objcopy --decompress-debug-sections "$debug" "$scratch/plain.debug"
  strings -a "$scratch/plain.debug" | grep -E '^GNU C[0-9+]* [0-9]' || true
done | sort -u)
[[ -n $compilers ]] || fail "no compiler's line in the debug information"
! grep -v -e '-fcf-protection' <<<"$compilers" | grep . || fail "compiled without control-flow protection"
! grep -v -e '-fstack-clash-protection' <<<"$compilers" | grep . || fail "compiled without stack-clash protection"
# Every package grants the licence.
for package in "${packages[@]}" quorvault-login-doc; do
  grep -qx 'License: Apache-2.0' "$root/usr/share/doc/$package/copyright" 2>/dev/null ||
    [[ -L $root/usr/share/doc/$package ]] || fail "$package: no Apache-2.0 in its copyright file"
done
# Stripped, with the debug information where a debugger finds it by the build id.
for binary in "$lib/libquorvault-login.so.$version" "$lib/quorvault/qrv-sign-in-window" "$root/usr/bin/qrv-reg"; do
  [[ $(file -b "$binary") == *", stripped"* ]] || fail "$binary is not stripped"
  id=$(readelf -n "$binary" | sed -n 's/^ *Build ID: *//p')
  [[ -s $root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug ]] || fail "no debug information for $binary"
done
# The manual pages come from the reference pages and read as manual pages.
man_page=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man3/QRV_InitLoginDLL.3.gz" 2>&1)
[[ $man_page == *"QRV_InitLoginDLL - initialise the plug-in"* && $man_page == *"RETURN VALUE"* ]] ||
  fail "QRV_InitLoginDLL(3): $man_page"

# The package's own test, on the unpacked root: the examples as the package ships them; only the
# root's plug-in can be found, so nothing of the source or build tree can stand in. The unpacked
# library reads the settings file of the root's etc/, found from its own place.
bash "$source/debian/tests/examples-sign-in" "$root"
