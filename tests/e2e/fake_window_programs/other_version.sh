#!/bin/sh
# A window program of another protocol version.
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":2}'
exec sleep 30
