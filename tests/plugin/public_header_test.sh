#!/usr/bin/env bash
# The public header: a host built as the library is compiles against it and reads the library's
# version from it; a host whose strings cannot match the records is stopped with the reason.
set -euo pipefail
compiler="$1" include_dir="$2" version="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

IFS=. read -r major minor patch <<<"$version"
cat >"$work/host.cpp" <<CPP
#include <quorvault/login_plugin.h>
static_assert(QRV_LOGIN_VERSION_MAJOR == $major && QRV_LOGIN_VERSION_MINOR == $minor &&
              QRV_LOGIN_VERSION_PATCH == $patch, "the header's version is the project's");
static_assert(QRV_LOGIN_CHECK_VERSION($major, $minor, $patch));
static_assert(QRV_LOGIN_CHECK_VERSION(0, 9, 99));
static_assert(!QRV_LOGIN_CHECK_VERSION($major, $minor, $((patch + 1))));
static_assert(!QRV_LOGIN_CHECK_VERSION($((major + 1)), 0, 0));
int main() { return 0; }
CPP
"$compiler" -std=c++20 -fsyntax-only -I"$include_dir" "$work/host.cpp"

if "$compiler" -std=c++20 -fsyntax-only -D_GLIBCXX_USE_CXX11_ABI=0 -I"$include_dir" "$work/host.cpp" \
     2>"$work/old-abi.txt"; then
  echo "a host with libstdc++'s old string ABI compiled against the header" >&2
  exit 1
fi
grep -q "build the host without -D_GLIBCXX_USE_CXX11_ABI=0" "$work/old-abi.txt" || {
  echo "the old-ABI build failed without saying why:" >&2
  cat "$work/old-abi.txt" >&2
  exit 1
}

# Another standard library, where one is installed to try.
if command -v clang++ >/dev/null && echo '#include <string>' |
     clang++ -std=c++20 -stdlib=libc++ -x c++ -fsyntax-only - 2>/dev/null; then
  if clang++ -std=c++20 -stdlib=libc++ -fsyntax-only -I"$include_dir" "$work/host.cpp" 2>"$work/libcxx.txt"; then
    echo "a host with libc++ compiled against the header" >&2
    exit 1
  fi
  grep -q "build the host with libstdc++" "$work/libcxx.txt"
fi
echo "the header compiles for a matching host, gives version $version, and stops the others"
