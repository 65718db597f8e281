#!/bin/sh
# A sandbox launcher as bubblewrap is in a container without user namespaces.
echo "bwrap: No permissions to create a new namespace" >&2
exit 1
