# Shared by the packaging tests and the package's own test (sourced): failing, quiet commands, a
# checkout's copy, the Debian packages' build, and the examples built and signed in against an
# installed tree. The caller sets source (the source tree) and scratch (a folder of its own,
# removed at exit).

fail() { echo "FAIL: $*" >&2; exit 1; }
logged() {  # logged LOG COMMAND...: runs COMMAND, showing its output only when it fails
  local log=$1; shift
  "$@" >"$log" 2>&1 || { cat "$log"; fail "$*"; }
}

project_version() {
  sed -n 's/^project(quorvault-login VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt"
}

# A checkout of this state (uncommitted changes too) in DEST, its files' modes as a umask of
# MODES' kind leaves them (chmod's operand): the files git knows of or would add, nothing built.
checkout_copy() {  # checkout_copy DEST MODES
  mkdir -p "$1"
  git -C "$source" ls-files -z --cached --others --exclude-standard |
    (cd "$source" && while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done) |
    tar -C "$source" --null -T - -cf - | tar -C "$1" -xf -
  chmod -R "$2" "$1"
  logged "$1.git.log" git -C "$1" init -q
  logged "$1.git.log" git -C "$1" add -A
}

# The source package made from the checkout CHECKOUT (this tree when not given), then the binary
# packages built from that .dsc alone, as a distribution builds them: all of them in FOLDER.
build_packages() {  # build_packages FOLDER [CHECKOUT]
  local folder=$1 checkout=${2:-$source} version
  version=$(project_version)
  logged "$folder.source.log" bash "$checkout/packaging/source-package.sh" "$folder"
  logged "$folder.source.log" dpkg-source -x "$folder/quorvault-login_$version.dsc" "$folder/quorvault-login-$version"
  local jobs
  jobs=$(nproc); ((jobs <= 6)) || jobs=6
  (cd "$folder/quorvault-login-$version" &&
   DEB_BUILD_OPTIONS=parallel=$jobs logged "$folder/build.log" dpkg-buildpackage -b -us -uc)
}

# Builds the three examples against the installed tree at PREFIX (its library in LIBDIR) and
# nothing else: the GTK 4 host through the CMake package, the other two through pkg-config.
# Each must read the installed header.
build_examples() {  # build_examples EXAMPLES PREFIX LIBDIR
  local examples=$1 prefix=$2 libdir=$3
  build_example() {  # build_example NAME [CMAKE ARGUMENTS...]
    local name=$1; shift
    logged "$scratch/$name.log" cmake -S "$examples/$name" -B "$scratch/$name" -G Ninja -DCMAKE_CXX_FLAGS=-Werror "$@"
    logged "$scratch/$name.log" cmake --build "$scratch/$name"
    local header
    header=$(ninja -C "$scratch/$name" -t deps | awk 'index($0, "quorvault/login_plugin.h") && !found { print $1; found = 1 }')
    [[ $(realpath "$header") == "$(realpath "$prefix")/include/quorvault/login_plugin.h" ]] ||
      fail "$name: the header came from $header, not from $prefix"
  }
  build_example gtk4-host "-DCMAKE_PREFIX_PATH=$prefix"
  (
    export PKG_CONFIG_LIBDIR=$libdir/pkgconfig
    unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
    build_example host
    build_example qt6-host
  )
  hosts=("$scratch/host/example-host" "$scratch/gtk4-host/gtk4-example-host" "$scratch/qt6-host/qt6-example-host")
}

# Signs each of the hosts build_examples made in against the installed local service: the dialog,
# then the automatic sign-in. The library finds its settings file from its own place.
sign_in_examples() {  # sign_in_examples EXAMPLES PREFIX LIBDIR
  local examples=$1 prefix=$2 libdir=$3
  export LD_LIBRARY_PATH=$libdir QRV_REGISTRY_DIR=$scratch/registry
  unset QRV_SETTINGS QRV_SYSCONFDIR
  local host libraries
  for host in "${hosts[@]}"; do
    libraries=$(ldd "$host")  # whole, before matching: pipefail would count ldd's SIGPIPE
    [[ $libraries == *"$libdir/libquorvault-login.so.1 "* ]] || fail "$host did not load the installed library: $libraries"
  done
  # Without a service SDK library in the application's folder the host says so instead of failing to start.
  local output status
  set +e
  output=$("${hosts[0]}" --app "Brennick Lectern" --version 12.1 --client kit \
           --registry-path 'HKEY_CURRENT_USER\Software\Brennick\Lectern 12.1' 2>&1)
  status=$?
  set -e
  [[ $status -eq 1 && $output == *"QRVSDK64.dll was not"* ]] || fail "example host: status $status: $output"

  [[ -n ${DISPLAY:-} ]] || { echo "no display: the sign-in is not tried"; exit 77; }
  local signed_in
  for host in "${hosts[@]}"; do
    set +e
    output=$(bash "$examples/host/sign-in-against-local-service.sh" "$host" "$prefix" 2>&1)
    status=$?
    set -e
    signed_in=$(grep -c "signed in:" <<<"$output" || true)
    [[ $status -eq 0 && $signed_in -eq 2 && $output == *"e-mail:  ada@example.test"* &&
       $output == *"QRV_IsLogin: 1"* ]] || fail "$(basename "$host") did not sign in: status $status: $output"
    echo "$(basename "$host") signed in against the local service"
  done
}
