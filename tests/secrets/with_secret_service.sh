#!/bin/sh
# Runs a program inside a private D-Bus session whose Secret Service is a gnome-keyring-daemon
# over a new keyring unlocked by the password "test"; the session and the daemon end with it.
# The bus starts no service on demand (no prompter, no second keyring), and its configuration is
# left in QRV_TEST_BUS_CONFIG for tests that start buses of their own.
set -eu
world=$(mktemp -d "${TMPDIR:-/tmp}/qrv-keyring-XXXXXX")
trap 'rm -rf "$world"' EXIT INT TERM
mkdir -m 700 "$world/run" "$world/home"
cat >"$world/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$world</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export HOME="$world/home" XDG_DATA_HOME="$world/home/data" XDG_CONFIG_HOME="$world/home/config"
export XDG_RUNTIME_DIR="$world/run" QRV_TEST_BUS_CONFIG="$world/bus.conf"
status=0
dbus-run-session --config-file="$world/bus.conf" -- sh -c '
  printf test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
  keyring=$!
  if ! gdbus wait --session --timeout 10 org.freedesktop.secrets; then
    echo "with_secret_service: the keyring daemon did not start" >&2
    kill "$keyring" 2>/dev/null
    exit 1
  fi
  status=0
  "$@" || status=$?
  kill "$keyring" 2>/dev/null
  wait "$keyring" 2>/dev/null || true
  exit "$status"' with_secret_service "$@" || status=$?
exit "$status"
