#!/bin/bash
# usage: without_development_links.sh PROGRAM [ARGUMENTS...]
# Runs PROGRAM as on a user's machine, where no -dev package has put its unversioned lib*.so link
# in the system's library folder: in a mount namespace of its own, that folder is replaced by one
# that holds everything of it but those links. Needs the right to make a mount namespace (root);
# without it the test is skipped (77).
set -euo pipefail
if [[ ${QRV_WITHOUT_DEVELOPMENT_LINKS:-} != 1 ]]; then
  unshare --mount --propagation private true 2>/dev/null ||
    { echo "without_development_links: no mount namespace can be made here" >&2; exit 77; }
  exec env QRV_WITHOUT_DEVELOPMENT_LINKS=1 unshare --mount --propagation private bash "$0" "$@"
fi
libdir=/usr/lib/$(gcc -print-multiarch)
world=$(mktemp -d "${TMPDIR:-/tmp}/qrv-no-dev-links-XXXXXX")
mkdir "$world/real" "$world/view"
mount --bind "$libdir" "$world/real"
shopt -s nullglob
kept=()
for entry in "$world/real"/*; do
  name=${entry##*/}
  [[ -L $entry && $name == lib*.so ]] || kept+=("$entry")
done
ln -s "${kept[@]}" "$world/view/"
mount --bind "$world/view" "$libdir"
listed=("$libdir"/*)
((${#listed[@]} == ${#kept[@]})) ||
  { echo "without_development_links: the library folder was not replaced" >&2; exit 1; }
status=0
"$@" || status=$?
# Lazily: a daemon the program started may still hold libraries open. The real folder is only
# ever removed empty, once unmounted.
umount -l "$libdir"
umount -l "$world/real"
rmdir "$world/real"
rm -r "$world/view"
rmdir "$world"
exit "$status"
