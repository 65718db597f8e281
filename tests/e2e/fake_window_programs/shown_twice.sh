#!/bin/sh
# A window program that says twice that its dialog is shown, and waits.
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":1}'
frame '{"type":"shown","window":0}'
frame '{"type":"shown","window":0}'
exec sleep 30
