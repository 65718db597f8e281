#!/bin/sh
# Runs the test in a mount namespace of its own, where it may mount a small or read-only file
# system over its own folders without touching the machine's; as it is where that is refused.
if unshare --mount --propagation private true 2>/dev/null; then
  exec unshare --mount --propagation private -- "$@"
fi
exec "$@"
