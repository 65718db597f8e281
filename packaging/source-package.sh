#!/bin/bash
# usage: source-package.sh OUTDIR
# Makes the source package (.dsc and .tar.xz) in OUTDIR from the files of this checkout that git
# knows of or would add, as they are now. dpkg-source names the tarball's top folder after the
# folder it runs in and keeps each file's mode and time, so it runs on a copy named as the package
# and version, with the modes git records and the newest changelog entry's time: the same bytes
# from any checkout folder, under any umask.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "source-package.sh: $source is no git checkout; run dpkg-buildpackage in an unpacked source package instead" >&2; exit 1; }
changelog=$source/debian/changelog
package=$(dpkg-parsechangelog -l "$changelog" -S Source)
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)
export SOURCE_DATE_EPOCH

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/$package-$version
mkdir "$tree"
git -C "$source" ls-files -z --cached --others --exclude-standard |
  (cd "$source" && while IFS= read -r -d '' file; do [[ -e $file || -L $file ]] && printf '%s\0' "$file"; done) |
  tar -C "$source" --null -T - -cf - | tar -C "$tree" -xf -
# git keeps only whether a file is executable.
chmod -R u=rwX,go=rX "$tree"
find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$scratch" && dpkg-source -b "$package-$version" >/dev/null)
mv "$scratch/${package}_$version.dsc" "$scratch/${package}_$version.tar.xz" "$out/"
