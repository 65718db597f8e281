#pragma once

#include <httplib.h>

#include "service_context.h"

namespace qrv_service {

// The authentication server's pages; every request is counted by its path (/__control/stats).
//   GET /cas/login?al=..&an=..&av=..&cv=..[&isEnterp=1]  the sign-in page
//   GET /other/login                                     the same page, for loading from another
//                                                        origin (localhost against 127.0.0.1)
//   GET /cas/painted     the sign-in page, which asks for /cas/painted/seen once it is drawn
//   GET /cas/slow-finish a page that finishes loading 2.5 s after its start and then names in
//                        its title the keys and clicks it was given meanwhile
//   GET /cas/framed      a page that frames /other/login of the other origin
//   GET /cas/forget      the forgotten-password page
//   GET /cas/logout      expires the CASTGC cookie
//   GET /cas/help, /cas/terms
// tls says which scheme the framed page's other origin uses.
void AddPageRoutes(httplib::Server& server, const ServiceContext& context, bool tls);

}  // namespace qrv_service
