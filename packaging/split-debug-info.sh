#!/bin/sh
# usage: split-debug-info.sh BINARY DEBUG_ROOT
# Copies the debug information of BINARY to DEBUG_ROOT/.build-id/XX/REST.debug, where a debugger
# looks for it by the build id the stripped binary keeps.
set -eu
binary=$1 root=$2
id=$(readelf -n "$binary" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
[ -n "$id" ] || { echo "no build id in $binary" >&2; exit 1; }
out=$root/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug
mkdir -p "$(dirname "$out")"
objcopy --only-keep-debug --compress-debug-sections "$binary" "$out"
chmod 644 "$out"
