#!/bin/sh
# A window program that shows its dialog and then asks for ten thousand new windows over two
# seconds, the first with a NUL inside its address, and exits.
. "$(dirname "$0")/frame.sh"
frame '{"type":"ready","version":1}'
frame '{"type":"shown","window":0}'
frame '{"type":"new-window","url":"https://example.test/a\u0000b"}'
round=0
while [ $round -lt 20 ]; do
  i=0
  while [ $i -lt 500 ]; do
    frame '{"type":"new-window","url":"https://example.test/flood"}'
    i=$((i + 1))
  done
  sleep 0.1
  round=$((round + 1))
done
