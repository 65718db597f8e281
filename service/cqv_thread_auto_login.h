#pragma once

#include "service/cqv_thread.h"

// The automatic sign-in's worker: proves the remembered access token by fetching the user's
// profile and reports the session record, or an error text, to the host's callback.
class CQV_ThreadAutoLogin : public CQV_Thread {
 public:
  ~CQV_ThreadAutoLogin() override;
  int Run() override;
};
