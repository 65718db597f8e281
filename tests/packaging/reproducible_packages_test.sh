#!/bin/bash
# Builds the packages twice from the same source, in two folders of different names and at
# different times, and finds them byte for byte the same.
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d /tmp/qrv-reproducible-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=tests/packaging/packaging_test_lib.sh
. "$source/tests/packaging/packaging_test_lib.sh"

first=$scratch/first
second=$scratch/the-second-build-in-a-longer-folder
build_packages "$first"
build_packages "$second"
# The .buildinfo records the build's folder, and the .changes its checksum.
made() { (cd "$1" && ls -- *.deb *.dsc *.tar.xz); }
[[ $(made "$first") == "$(made "$second")" ]] || fail "the two builds made other files: $(made "$first") / $(made "$second")"
differing=()
for file in $(made "$first"); do
  cmp -s "$first/$file" "$second/$file" || differing+=("$file")
done
((${#differing[@]} == 0)) || fail "not the same in both builds: ${differing[*]}"
echo "the same in both builds: $(made "$first" | tr '\n' ' ')"
