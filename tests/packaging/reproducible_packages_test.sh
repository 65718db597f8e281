#!/bin/bash
# Makes the source package from two checkouts of the same state, in folders of different names
# and with the modes of different umasks, builds the binary packages from each .dsc at different
# times, in different time zones and locales, and finds all of it byte for byte the same.
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d /tmp/qrv-reproducible-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=tests/packaging/packaging_test_lib.sh
. "$source/tests/packaging/packaging_test_lib.sh"

first=$scratch/first
second=$scratch/the-second-build-in-a-longer-folder
checkout_copy "$scratch/quorvault-login" u=rwX,go=   # umask 077
checkout_copy "$scratch/a checkout of another name" u=rwX,g=rwX,o=rX  # umask 002
(export TZ=UTC LC_ALL=C.UTF-8; umask 077; build_packages "$first" "$scratch/quorvault-login")
(export TZ=Pacific/Kiritimati LC_ALL=C; umask 002; build_packages "$second" "$scratch/a checkout of another name")
# The .buildinfo records the build's folder, and the .changes its checksum.
made() { (cd "$1" && ls -- *.deb *.dsc *.tar.xz); }
[[ $(made "$first") == "$(made "$second")" ]] || fail "the two builds made other files: $(made "$first") / $(made "$second")"
differing=()
for file in $(made "$first"); do
  cmp -s "$first/$file" "$second/$file" || differing+=("$file")
done
((${#differing[@]} == 0)) || fail "not the same in both builds: ${differing[*]}"
echo "the same in both builds: $(made "$first" | tr '\n' ' ')"
