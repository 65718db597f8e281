#pragma once

#include <optional>
#include <string>

#include <httplib.h>

namespace qrv_service {

// The authentication server's ticket cookie, CASTGC, scoped to /cas/.

// A fresh ticket, "TGT-" and 32 random hexadecimal digits.
std::string NewTicket();
// Set-Cookie values: a persistent ticket for an hour, and one that expires it at once.
std::string TicketCookie(const std::string& ticket);
std::string ExpiredTicketCookie();
// The CASTGC value the request carried; nullopt when it carried none.
std::optional<std::string> TicketOf(const httplib::Request& request);

}  // namespace qrv_service
