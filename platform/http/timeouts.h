#pragma once

namespace platform::http::detail {

// Milliseconds; 0 means no limit. The platform's defaults. Resolve, connect and send each start
// again with every byte of progress; receive bounds the whole answer, from the moment the
// request has gone out to its last byte, so a server that trickles bytes cannot stretch it.
struct Timeouts {
  int resolve_ms = 0;
  int connect_ms = 60000;
  int send_ms = 30000;
  int receive_ms = 30000;
};

}  // namespace platform::http::detail
