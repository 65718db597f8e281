/*
 * Answers the sign-in page's POST: the body is parsed and checked, the account is looked up, and
 * the reply is either a refusal or the account's data with a new ticket cookie. Each reply carries
 * a ret number in its JSON, and the page takes any value but 0 as a failure and shows the message.
 */
#include "signin_route.h"

#include "json_text.h"
#include "ticket_cookie.h"

namespace qrv_service {

namespace {

constexpr const char* kPath = "/cas/v1/signin";

void Refuse(httplib::Response& response, int status, int ret, const char* message) {
  Json::Value root(Json::objectValue);
  root["ret"] = ret;
  root["message"] = message;
  response.status = status;
  response.set_content(ToJsonText(root), "application/json");
}

// The name the page hands on: the full name, else first and last name.
std::string DisplayName(const Account& account) {
  if (!account.fullname.empty()) return account.fullname;
  if (account.firstname.empty() || account.lastname.empty()) {
    return account.firstname + account.lastname;
  }
  return account.firstname + " " + account.lastname;
}

std::string SignedInBody(const Account& account) {
  Json::Value root(Json::objectValue);
  root["ret"] = 0;
  root["message"] = "ok";
  Json::Value& data = root["data"];
  data["user_id"] = account.userId;
  data["access_token"] = account.token;
  data["email"] = account.email;
  data["name"] = DisplayName(account);
  data["avatar"] = account.avatar;
  return ToJsonText(root);
}

}  // namespace

void AddSignInRoute(httplib::Server& server, const ServiceContext& context) {
  // The lambda copies the context, which copies only its references, so what they refer to must
  // outlive the server.
  server.Post(kPath, [context](const httplib::Request& request, httplib::Response& response) {
    // Counted before the checks, so refused requests count too.
    context.control.CountPageRequest(kPath);
    const std::optional<Json::Value> form = ParseJsonText(request.body);
    // The object test comes first because JsonCpp permits a lookup by key only on an object or
    // null. A missing key yields a null value, which is not a string, and so ends in the 400.
    if (!form || !form->isObject() || !(*form)["email"].isString() ||
        !(*form)["password"].isString()) {
      return Refuse(response, 400, 2, "the sign-in wants {\"email\": text, \"password\": text}");
    }
    const Account* account =
        context.accounts.FindBySignIn((*form)["email"].asString(), (*form)["password"].asString());
    if (account == nullptr) return Refuse(response, 401, 1, "wrong e-mail or password");
    response.set_header("Set-Cookie", TicketCookie(NewTicket()));
    response.set_content(SignedInBody(*account), "application/json");
  });
}

}  // namespace qrv_service
