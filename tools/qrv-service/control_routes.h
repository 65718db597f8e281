#pragma once

#include <httplib.h>

#include "service_context.h"

namespace qrv_service {

// The tests' handles on the service:
//   POST /__control/fault  {"count": N, ...fault}  the next N user-information requests fail so,
//                                                  in place of any fault set before
//   POST /__control/reset                          no fault, request count 0
//   GET  /__control/stats[?wait_for=N&timeout_ms=T] {"user_info_requests": count}, answered once
//                                                  N requests have arrived or T has passed
void AddControlRoutes(httplib::Server& server, const ServiceContext& context);

}  // namespace qrv_service
