#pragma once

#include <httplib.h>

#include "service_context.h"

namespace qrv_service {

// The tests' handles on the service:
//   POST /__control/fault  {"count": N, ...fault}  the next N user-information requests fail so,
//                                                  in place of any fault set before
//   POST /__control/reset                          no fault, every request count 0
//   GET  /__control/stats[?wait_for=N&timeout_ms=T] {"user_info_requests": count,
//                                                   "page_requests": {"/cas/login": count, ...},
//                                                   "last_page_request_ns": {"/cas/login": ns}},
//                                                  answered once N user-information requests
//                                                  have arrived or T has passed; ns is the
//                                                  steady clock (CLOCK_MONOTONIC) at the last
//                                                  request of that path
//   GET  /__control/stats?path=P&wait_for=N...     the same, waiting for N requests of page P
void AddControlRoutes(httplib::Server& server, const ServiceContext& context);

}  // namespace qrv_service
