#!/bin/sh
# A window program that shows its dialog and then writes valid new-window frames as fast as the
# plug-in takes them, until it is ended.
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":1}'
frame '{"type":"shown","window":0}'
block=$(mktemp)
trap 'rm -f "$block"' EXIT
i=0
while [ $i -lt 1000 ]; do
  frame '{"type":"new-window","url":"https://example.test/flood"}'
  i=$((i + 1))
done 3>"$block"
while cat "$block" >&3; do :; done
