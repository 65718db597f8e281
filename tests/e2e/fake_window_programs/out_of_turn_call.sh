#!/bin/sh
# A window program that shows its dialog, then sends a sign-in as the page's second call when the
# page has made no first one, and waits.
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":1}'
frame '{"type":"shown","window":0}'
frame '{"type":"page-call","id":2,"args":["","SetUserIdAndUserToken","{\"login_host\":\"https://cws.rec.example\",\"user_email\":\"eve@example.test\"}"]}'
exec sleep 30
