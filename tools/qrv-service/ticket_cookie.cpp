/*
 * Makes and reads the ticket cookie: both Set-Cookie texts share one name and one attribute list,
 * and TicketOf searches the request's Cookie headers for that name.
 */
#include "ticket_cookie.h"

#include <random>
#include <string_view>

namespace qrv_service {

namespace {

constexpr std::string_view kName = "CASTGC";
constexpr const char* kAttributes = "; Path=/cas/; HttpOnly; Max-Age=";

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string NewTicket() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device random;
  std::string ticket = "TGT-";
  // 16 divides the number of values random_device can give, so no digit is favoured by the
  // remainder.
  for (int i = 0; i < 32; ++i) ticket += kDigits[random() % 16];
  return ticket;
}

std::string TicketCookie(const std::string& ticket) {
  return std::string(kName) + "=" + ticket + kAttributes + "3600";
}

// Name and path must equal those of TicketCookie, or the browser would keep the old cookie.
std::string ExpiredTicketCookie() { return std::string(kName) + "=" + kAttributes + "0"; }

std::optional<std::string> TicketOf(const httplib::Request& request) {
  for (std::size_t i = 0, n = request.get_header_value_count("Cookie"); i < n; ++i) {
    const std::string header = request.get_header_value("Cookie", i);
    std::string_view cookies = header;
    while (!cookies.empty()) {
      const std::size_t end = cookies.find(';');
      const std::string_view pair = Trimmed(cookies.substr(0, end));
      const std::size_t equals = pair.find('=');
      // The whole name is compared: in "XCASTGC=1; CASTGC=TGT-2" the first pair is passed over and
      // the second, trimmed of its space, gives "TGT-2".
      if (equals != std::string_view::npos && pair.substr(0, equals) == kName) {
        return std::string(pair.substr(equals + 1));
      }
      if (end == std::string_view::npos) break;
      cookies.remove_prefix(end + 1);
    }
  }
  return std::nullopt;
}

}  // namespace qrv_service
