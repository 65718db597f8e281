#!/bin/sh
# A window program whose page signs in on the SDK's recorded host as soon as it shows; then its
# dialog closes, it reports the ticket cookie expired and ends, without reading a frame.
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":1}'
frame '{"type":"shown","window":0}'
frame '{"type":"page-call","id":1,"args":["","SetUserIdAndUserToken","{\"login_host\":\"https://cws.rec.example\",\"user_id\":\"7\",\"user_email\":\"eve@example.test\"}"]}'
frame '{"type":"closed"}'
frame '{"type":"cookie-set","result":1}'
exec sleep 1
