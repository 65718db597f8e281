#!/bin/sh
# A window program that shows its dialog and then makes page calls, numbered in turn, without
# ever reading an answer.
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":1}'
frame '{"type":"shown","window":0}'
id=1
while :; do
  frame "{\"type\":\"page-call\",\"id\":$id,\"args\":[\"\",\"IsRemember\",\"{}\"]}"
  id=$((id + 1))
done
