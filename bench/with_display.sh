#!/bin/sh
# Runs the command on the current display, or on a virtual one when there is none.
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"; else exec "$@"; fi
