#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demo and the benchmarks use.
# Does nothing when they are all present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libjsoncpp-dev libssl-dev nettle-dev openssl libcurl4-openssl-dev libsqlite3-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libgdk-pixbuf-2.0-dev
  libgtk-4-dev qt6-base-dev qt6-base-private-dev qt6-wayland qtbase5-dev
  libcpp-httplib-dev
  xvfb xauth libxtst-dev
  dbus at-spi2-core libatspi2.0-dev openbox mutter xwayland weston qt6-wayland
  glib-networking gsettings-desktop-schemas libproxy1-plugin-webkit
  libwayland-dev libwayland-bin wayland-protocols
  libsecret-1-dev gnome-keyring libsecret-tools dbus-daemon
  clang libclang-rt-14-dev
  build-essential dpkg-dev debhelper file binutils lintian devscripts pandoc man-db
  iproute2 strace util-linux sqlite3
)

missing=()
for p in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == "install ok installed" ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
