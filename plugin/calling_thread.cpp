#include "plugin/calling_thread.h"

#include "plugin/sign_in_dlg_proxy.h"
#include "service/cqv_thread.h"

CallingThread WhoIsCalling(const SignInDlgProxy* dialog) {
  // The address worker is a worker too: asked first.
  if (dialog != nullptr && dialog->IsUrlWorkerThread()) return CallingThread::kDialogAddressWorker;
  if (SignInDlgProxy::CallerIsInATurn() || (dialog != nullptr && dialog->IsOwnThread())) return CallingThread::kDialogRun;
  if (CQV_Thread::CallerIsAWorker()) return CallingThread::kWorker;
  return CallingThread::kOther;
}
