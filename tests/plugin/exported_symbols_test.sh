#!/usr/bin/env bash
# The plug-in exports its thirteen entry points and nothing else of its own.
set -euo pipefail
library="$1"
expected="QRV_AutoLoginAsync
QRV_CancelAutoLogin
QRV_CloseLoginDialog
QRV_DispatchLoginDialog
QRV_InitLoginDLL
QRV_IsLogin
QRV_LoginDialogDescriptor
QRV_OpenLoginDialog
QRV_ReleaseLoginDLL
QRV_ShowLoginDialog
QRV_ShowLoginDialogOn
QRV_ShowNormalLoginDialog
QRV_ShowNormalLoginDialogOn"
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | grep -v '^$' | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "thirteen exports, nothing else"
