#pragma once

#include <httplib.h>

#include "service_context.h"

namespace qrv_service {

// POST /cas/v1/signin {"email": .., "password": ..}: the sign-in page's own request.
//   right:  200 {"ret":0,"message":"ok","data":{"user_id","access_token","email","name",
//           "avatar"}} and a persistent CASTGC ticket cookie
//   wrong:  401 {"ret":1,"message":"wrong e-mail or password"}
//   not a JSON object of two strings: 400 {"ret":2,"message":..}
// Counted under its path in /__control/stats.
void AddSignInRoute(httplib::Server& server, const ServiceContext& context);

}  // namespace qrv_service
