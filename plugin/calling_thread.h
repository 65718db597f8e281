#pragma once

class SignInDlgProxy;

// Which thread asks for a release decides its road. A release waits for the automatic sign-in's
// runs and for the dialog's run, so from inside one of those (their callbacks, the dialog's
// address worker, which the dialog's run waits for) it cannot wait, and leaves the rest to the
// thread it would wait for. WhoIsCalling is the one place that asks.
enum class CallingThread {
  kOther,                // a host thread outside every run: it may wait
  kWorker,               // a worker of the plug-in (an automatic sign-in's run), in its callback
  kDialogRun,            // the dialog's own thread: a host callback of its turn, or its host loop
  kDialogAddressWorker,  // the running dialog's page-address worker
};

CallingThread WhoIsCalling(const SignInDlgProxy* dialog);
