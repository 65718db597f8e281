#!/bin/sh
# A window program whose first frame claims four gigabytes.
printf '\377\377\377\377' >&3
exec sleep 30
