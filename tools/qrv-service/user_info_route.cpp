/*
 * Serves the profile lookup: the request is counted, its identification header checked, the token
 * turned into an account, and the answer handed to SendAnswer together with a possible fault and
 * the stop signal.
 */
#include "user_info_route.h"

#include "answer.h"
#include "json_text.h"
#include "query.h"

namespace qrv_service {

namespace {

// The client identification header that every plug-in request carries.
constexpr const char* kClientHeader = "X-quorvault-UA";

// A null account stands for a missing token as well as an unknown one. The 401 is only the ret
// value in the body; the handler still passes 200 as the HTTP status.
std::string UserInfoBody(const Account* account) {
  Json::Value root(Json::objectValue);
  if (account == nullptr) {
    root["ret"] = 401;
    root["message"] = "invalid access token";
    return ToJsonText(root);
  }
  root["ret"] = 0;
  root["message"] = "ok";
  Json::Value& data = root["data"];
  data["access_token"] = account->token;
  data["cUserID"] = account->userId;
  data["fullname"] = account->fullname;
  data["firstname"] = account->firstname;
  data["lastname"] = account->lastname;
  data["avatar"] = account->avatar;
  data["email"] = account->email;
  return ToJsonText(root);
}

}  // namespace

void AddUserInfoRoute(httplib::Server& server, const ServiceContext& context) {
  server.Get("/api/user/info", [context](const httplib::Request& request,
                                         httplib::Response& response) {
    context.control.CountUserInfoRequest();
    // This refusal returns before TakeFault, so a request without the header does not touch the
    // fault set through the control state.
    if (!request.has_header(kClientHeader)) {
      response.status = 400;
      response.set_content(std::string("the request has no ") + kClientHeader + " header\n",
                           "text/plain");
      return;
    }
    const std::optional<std::string> token = QueryParameter(request.target, "access-token");
    const Account* account = token ? context.accounts.FindByToken(*token) : nullptr;
    std::optional<Fault> fault = context.control.TakeFault();
    // A fault from the control state goes before the account's own, which is used only when there
    // is no other and the token was found.
    if (!fault && account != nullptr) fault = account->fault;
    SendAnswer(request, response, Answer{200, UserInfoBody(account), "application/json"}, fault,
               context.stop);
  });
}

}  // namespace qrv_service
