#pragma once

#include "accounts.h"
#include "control_state.h"
#include "stop_signal.h"

namespace qrv_service {

// What every route shares; all of it outlives the server.
struct ServiceContext {
  const AccountBook& accounts;
  ControlState& control;
  const StopSignal& stop;
};

}  // namespace qrv_service
