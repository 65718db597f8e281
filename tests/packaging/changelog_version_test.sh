#!/bin/bash
# The configuration stops when the newest entry of debian/changelog names another version than
# the project, and its advice names both ways to agree; an entry of the same version passes,
# with or without a Debian revision.
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d /tmp/qrv-changelog-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

check() {  # check CHANGELOG_VERSION PROJECT_VERSION: the check's output; its status in $status
  mkdir -p "$scratch/debian"
  printf 'quorvault-login (%s) unstable; urgency=medium\n\n  * An entry.\n' "$1" >"$scratch/debian/changelog"
  status=0
  output=$(cmake -DPROJECT_NAME=quorvault-login -DPROJECT_VERSION="$2" -DPROJECT_SOURCE_DIR="$scratch" \
             -P "$source/packaging/debian-changelog-version.cmake" 2>&1) || status=$?
}

for same in "1.1.0 1.1.0" "1.1.0-2 1.1.0" "1:1.1.0 1.1.0"; do
  check $same
  ((status == 0)) || fail "changelog and project $same: $output"
done
for differing in "1.2.0 1.1.0" "1.0.0 1.1.0"; do
  read -r entry project <<<"$differing"
  check "$entry" "$project"
  ((status != 0)) || fail "changelog $entry, project $project: accepted"
  output=$(tr -s ' \n' ' ' <<<"$output")
  [[ $output == *"dch -v $project"* && $output == *"$entry"*"project(VERSION) in CMakeLists.txt"* ]] ||
    fail "changelog $entry, project $project: the advice does not name both ways: $output"
done
check "not-a-version" "1.1.0"
((status != 0)) || fail "a changelog entry without a version was accepted"
echo "the changelog's version check holds"
