/*
 * Registers the HTTP routes through which the shared ControlState is steered and read. A posted
 * fault is split into its repeat count and the fault proper, parsed and stored for later requests.
 * The stats route may first block its handler thread until enough requests have been counted, then
 * builds its JSON from fresh reads of the state. Each handler keeps its own copy of the context.
 */
#include "control_routes.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "json_text.h"
#include "query.h"

namespace qrv_service {

namespace {

constexpr std::int64_t kDefaultWaitMs = 10000;
// Limits how long one stats request can hold a server thread: timeout_ms=500000 becomes 120000,
// and a negative value becomes 0.
constexpr std::int64_t kLongestWaitMs = 120000;

void Refuse(httplib::Response& response, const std::string& why) {
  response.status = 400;
  response.set_content(why + "\n", "text/plain");
}

void SetFault(const ServiceContext& context, const httplib::Request& request,
                httplib::Response& response) {
  std::optional<Json::Value> value = ParseJsonText(request.body);
  if (!value || !value->isObject()) return Refuse(response, "a fault is a JSON object");
  int count = 1;
  if (value->isMember("count")) {
    const Json::Value& given = (*value)["count"];
    if (!given.isInt() || given.asInt() < 1) return Refuse(response, "count wants a number >= 1");
    count = given.asInt();
    // The count is not part of the fault, and ParseFault rejects members it does not know, so it
    // has to go first. {"count": 3, "status": 404} thus stores a 404 for three requests; without a
    // count the fault applies once.
    value->removeMember("count");
  }
  try {
    // ParseFault throws before the state is touched, so a refused request leaves the earlier fault
    // in force.
    context.control.SetFault(ParseFault(*value), count);
  } catch (const std::invalid_argument& error) {
    return Refuse(response, error.what());
  }
  response.set_content("{\"count\":" + std::to_string(count) + "}", "application/json");
}

// A missing or unreadable number gives the fallback.
std::int64_t NumberParameter(const httplib::Request& request, const char* name,
                             std::int64_t fallback) {
  const std::optional<std::string> text = QueryParameter(request.target, name);
  std::int64_t number = fallback;
  // from_chars leaves the number untouched when it finds no digits or the value overflows, which
  // is how the fallback survives. It stops at the first character that does not fit, so "250ms"
  // reads as 250.
  if (text) std::from_chars(text->data(), text->data() + text->size(), number);
  return number;
}

void AnswerStats(const ServiceContext& context, const httplib::Request& request,
                 httplib::Response& response) {
  const std::int64_t waitFor = NumberParameter(request, "wait_for", 0);
  const std::int64_t timeout =
      std::clamp<std::int64_t>(NumberParameter(request, "timeout_ms", kDefaultWaitMs), 0,
                               kLongestWaitMs);
  const std::optional<std::string> path = QueryParameter(request.target, "path");
  // Checked before the cast, since a negative number would turn into a huge unsigned count. Zero
  // or less answers at once.
  if (waitFor > 0) {
    const auto count = static_cast<std::uint64_t>(waitFor);
    const std::chrono::milliseconds bound(timeout);
    if (path) {
      context.control.WaitForPageRequests(*path, count, bound);
    } else {
      context.control.WaitForUserInfoRequests(count, bound);
    }
  }
  // The result of the wait is dropped: the answer has the same shape whether the count was reached
  // or the time ran out, and the caller compares the numbers. Each getter locks for itself, so the
  // members are successive snapshots.
  Json::Value stats(Json::objectValue);
  stats["user_info_requests"] = Json::UInt64(context.control.UserInfoRequests());
  Json::Value& pages = stats["page_requests"] = Json::Value(Json::objectValue);
  for (const auto& [page, count] : context.control.PageRequests()) {
    pages[page] = Json::UInt64(count);
  }
  Json::Value& last = stats["last_page_request_ns"] = Json::Value(Json::objectValue);
  for (const auto& [page, time] : context.control.LastPageRequestTimes()) {
    last[page] = Json::Int64(
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
  }
  response.set_content(ToJsonText(stats), "application/json");
}

}  // namespace

void AddControlRoutes(httplib::Server& server, const ServiceContext& context) {
  server.Post("/__control/fault", [context](const httplib::Request& request,
                                            httplib::Response& response) {
    SetFault(context, request, response);
  });
  server.Post("/__control/reset", [context](const httplib::Request&, httplib::Response& response) {
    context.control.Reset();
    response.set_content("{}", "application/json");
  });
  server.Get("/__control/stats", [context](const httplib::Request& request,
                                           httplib::Response& response) {
    AnswerStats(context, request, response);
  });
}

}  // namespace qrv_service
