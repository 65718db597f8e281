#!/usr/bin/env bash
# Signs the example host in against the developer kit's local service, with the installed
# packages only, in a world of its own: fresh hives, browser data and installation folder.
#   usage: sign-in-against-local-service.sh EXAMPLE_HOST [PREFIX]     (PREFIX defaults to /usr)
# EXAMPLE_HOST is any of the examples (host, gtk4-host, qt6-host); they take the same options.
# It needs a display (DISPLAY); under CI, run it inside xvfb-run. With the packages unpacked
# into a scratch root, pass ROOT/usr and set LD_LIBRARY_PATH to its library folder.
set -euo pipefail
host_bin=$(realpath "$1")
prefix=${2:-/usr}
# The reference SDK lies in the library folder's quorvault/sdk/: the Multi-Arch one of the
# Debian packages, or plain lib/ of a `cmake --install` elsewhere.
shopt -s nullglob
sdk_candidates=("$prefix"/lib/*/quorvault/sdk/QRVSDK64.dll "$prefix"/lib/quorvault/sdk/QRVSDK64.dll)
sdk=${sdk_candidates[0]:-}
for needed in "$prefix/bin/qrv-service" "$prefix/bin/qrv-reg" "$sdk"; do
  [[ -n $needed && -e $needed ]] ||
    { echo "no ${needed:-QRVSDK64.dll under $prefix/lib}: install quorvault-login-devkit" >&2; exit 1; }
done
[[ -n ${DISPLAY:-} ]] || { echo "the sign-in dialog needs a display: set DISPLAY or run inside xvfb-run" >&2; exit 1; }

world=$(mktemp -d /tmp/qrv-example-XXXXXX)
service=
cleanup() {
  [[ -z $service ]] || kill "$service" 2>/dev/null || true
  [[ -z $service ]] || wait "$service" 2>/dev/null || true
  rm -rf "$world"
}
trap cleanup EXIT

export QRV_REGISTRY_DIR=$world/registry QRV_DATA_DIR=$world/browser
app="$world/Brennick Lectern"
mkdir -p "$app"
cp "$sdk" "$app/"

random_hex() { head -c "$1" /dev/urandom | od -An -tx1 | tr -d ' \n'; }
email=ada@example.test
password=$(random_hex 12)
cat >"$world/accounts.json" <<JSON
[{"email": "$email", "password": "$password", "token": "$(random_hex 16)",
  "user_id": "1001", "fullname": "Ada Example", "firstname": "Ada", "lastname": "Example",
  "avatar": "https://example.test/ada.png"}]
JSON
"$prefix/bin/qrv-service" --accounts "$world/accounts.json" --port-file "$world/port" \
  >"$world/service.log" 2>&1 &
service=$!
for _ in $(seq 300); do  # 30 s: a loaded machine starts it late
  [[ -s $world/port ]] && break
  kill -0 "$service" 2>/dev/null || { cat "$world/service.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s $world/port ]] || { echo "qrv-service did not start" >&2; exit 1; }

# Plain HTTP on loopback: the embedded browser trusts only the system's certificate authorities.
# The sign-in page used here fills in and sends its own form, so no one has to type.
host=http://127.0.0.1:$(cat "$world/port")
cat >"$app/QRVSDK64.conf" <<CONF
recorded_host = $host
service.qrv_users = {host}/api/user/info
service.qrv_user_signin_page = {host}/cas/filled/$email/$password
service.qrv_forget_password = {host}/cas/forget
service.qrv_user_signout = {host}/cas/logout
CONF
"$prefix/bin/qrv-reg" add 'HKLM\SOFTWARE\Wow6432Node\Brennick Software\Brennick Lectern' \
  /v InstallPath /d "$app" /f >/dev/null

"$host_bin" --app "Brennick Lectern" --version 12.1 --client example-host \
  --registry-path 'HKEY_CURRENT_USER\Software\Brennick\Lectern 12.1' --wait 30
