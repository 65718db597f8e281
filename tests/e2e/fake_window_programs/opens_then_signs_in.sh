#!/bin/sh
# A window program whose page asks for the forgotten-password page, then signs in on the host
# $QRV_TEST_LOGIN_HOST, without waiting for either answer.
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":1}'
frame '{"type":"shown","window":0}'
frame '{"type":"page-call","id":1,"args":["","ClickForgetPassword",""]}'
frame "{\"type\":\"page-call\",\"id\":2,\"args\":[\"\",\"SetUserIdAndUserToken\",\"{\\\"login_host\\\":\\\"$QRV_TEST_LOGIN_HOST\\\",\\\"user_id\\\":\\\"7\\\",\\\"user_email\\\":\\\"eve@example.test\\\"}\"]}"
exec sleep 30
