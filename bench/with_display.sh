#!/bin/sh
# Runs the command on the current display, or on a virtual one when there is none.
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a "$@"; else exec "$@"; fi
