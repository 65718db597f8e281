#!/bin/sh
# A window program that answers the hello, then speaks a message of no known type.
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":1}'
frame '{"type":"shown","window":0}'
frame '{"type":"launch-missiles"}'
exec sleep 30
