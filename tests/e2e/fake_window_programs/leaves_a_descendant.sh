#!/bin/sh
# A window program that shows its dialog, leaves a descendant holding the channel (which, a moment
# after the program's exit, asks for a new window) and exits.
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":1}'
frame '{"type":"shown","window":0}'
(sleep 1; frame '{"type":"new-window","url":"https://example.test/late"}'; exec sleep 60) &
echo $! > "$QRV_TEST_DESCENDANT_PID"
exit 0
