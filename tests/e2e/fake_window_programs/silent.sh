#!/bin/sh
# A window program that shows its dialog and then hangs, answering nothing.
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":1}'
frame '{"type":"shown","window":0}'
exec sleep 600
