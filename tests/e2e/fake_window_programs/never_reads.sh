#!/bin/sh
# A window program that shows its dialog and then makes page calls, numbered in turn, without
# ever reading an answer, until the plug-in cuts it off (its write then fails, quietly: the
# plug-in's own line is the one the tests read).
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":1}'
frame '{"type":"shown","window":0}'
id=1
while :; do
  frame "{\"type\":\"page-call\",\"id\":$id,\"args\":[\"\",\"IsRemember\",\"{}\"]}" 2>/dev/null || exit 0
  id=$((id + 1))
done
