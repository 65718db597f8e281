#!/bin/sh
# A window program that shows its dialog, then sends a frame of 1001 nested arrays, one past the
# JSON reader's depth limit, and waits.
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":1}'
frame '{"type":"shown","window":0}'
printf '\351\003\000\000' >&3
printf '%1001s' '' | tr ' ' '[' >&3
exec sleep 30
