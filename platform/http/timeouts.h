#pragma once

namespace platform::http::detail {

// Milliseconds; 0 means no limit. The platform's defaults.
struct Timeouts {
  int resolve_ms = 0;
  int connect_ms = 60000;
  int send_ms = 30000;
  int receive_ms = 30000;
};

}  // namespace platform::http::detail
