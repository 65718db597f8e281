#!/bin/sh
# A window program that answers the hello, then finds no display of its own.
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":1}'
frame '{"type":"unavailable","reason":"no display"}'
exec sleep 30
