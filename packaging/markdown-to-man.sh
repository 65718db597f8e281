#!/bin/sh
# usage: markdown-to-man.sh PANDOC PAGE.md NAME SECTION VERSION OUT.gz
# One reference page as a compressed manual page, the way Debian installs them.
set -eu
pandoc=$1 markdown=$2 name=$3 section=$4 version=$5 out=$6
mkdir -p "$(dirname "$out")"
"$pandoc" --from gfm --to man --standalone \
  --lua-filter "$(dirname "$0")/man-page.lua" \
  --metadata title="$name" --metadata section="$section" \
  --metadata header="Quorvault sign-in plug-in" --metadata footer="quorvault-login $version" \
  "$markdown" | gzip -9n >"$out.tmp"
mv "$out.tmp" "$out"
