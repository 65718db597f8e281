#pragma once

#include <httplib.h>

#include "service_context.h"

namespace qrv_service {

// GET /api/user/info?access-token=TOKEN: the profile that belongs to an access token.
void AddUserInfoRoute(httplib::Server& server, const ServiceContext& context);

}  // namespace qrv_service
