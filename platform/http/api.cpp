/*
 * Turns the numeric handles callers hold into shared sessions, connections and requests, and
 * passes each operation on to the object found. Opens go in order, session, connection, request,
 * because each one looks up its parent's handle first. Results come back as error codes, and new
 * handles through reference parameters. The handle table is the shared state, and a session's
 * time-outs have their own mutex.
 */
#include "platform/http/handle_table.h"
#include "platform/http/http.h"
#include "platform/http/url_text.h"

namespace platform::http {
namespace {

using detail::Handles;

template <typename T>
std::shared_ptr<T> Find(Handle handle, ErrorCode& error) {
  // A copy of the table's entry, so the object stays alive for the caller even if another thread
  // closes the handle meanwhile.
  const detail::Object object = Handles().Find(handle);
  if (const auto* found = std::get_if<std::shared_ptr<T>>(&object)) {
    error = kSuccess;
    return *found;
  }
  // An empty variant means the handle is closed or was never opened; any other alternative is a
  // live object of the wrong kind, as when a session handle is given where a request is wanted.
  error = std::holds_alternative<std::monostate>(object) ? kErrorInvalidHandle
                                                         : kErrorIncorrectHandleType;
  return nullptr;
}

// Runs `call` on the request behind `handle`, or says why there is none.
template <typename Call>
ErrorCode OnRequest(Handle handle, Call&& call) {
  ErrorCode error = kSuccess;
  const auto request = Find<detail::Request>(handle, error);
  // The call runs with no table lock held, so a long WaitForRequest does not keep other threads
  // from using or closing handles.
  return request ? call(*request) : error;
}

// Both 0 and -1 mean no limit and are stored as 0: (-1, 60000, 0, 30000) becomes (0, 60000, 0,
// 30000). Anything below -1 fails the whole set and leaves `timeouts` untouched.
bool ToTimeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms,
                detail::Timeouts& timeouts) {
  for (const int value : {resolve_ms, connect_ms, send_ms, receive_ms}) {
    if (value < -1) return false;
  }
  const auto limit = [](int value) { return value < 0 ? 0 : value; };
  timeouts =
      detail::Timeouts{limit(resolve_ms), limit(connect_ms), limit(send_ms), limit(receive_ms)};
  return true;
}

}  // namespace

ErrorCode OpenSession(const std::wstring& agent, Handle& session) {
  session = Handles().Reserve();
  Handles().Insert(session, std::make_shared<detail::Session>(detail::ToUtf8(agent)));
  return kSuccess;
}

ErrorCode Connect(Handle session, const std::wstring& host, std::uint16_t port,
                  Handle& connection) {
  // Cleared first, so that a failed call leaves a handle that tests false.
  connection = Handle{};
  ErrorCode error = kSuccess;
  auto owner = Find<detail::Session>(session, error);
  if (!owner) return error;
  if (host.empty()) return kErrorInvalidUrl;
  auto made = std::make_shared<detail::Connection>(
      detail::Connection{std::move(owner), detail::ToUtf8(host), port});
  connection = Handles().Reserve();
  Handles().Insert(connection, std::move(made));
  return kSuccess;
}

ErrorCode OpenRequest(Handle connection, const std::wstring& verb, const std::wstring& object_name,
                      bool secure, Handle& request) {
  request = Handle{};
  ErrorCode error = kSuccess;
  const auto target_connection = Find<detail::Connection>(connection, error);
  if (!target_connection) return error;
  detail::RequestTarget target;
  target.secure = secure;
  target.host = target_connection->host;
  // A connection port of 0 becomes 443 or 80 by `secure`, while 8080 stays 8080 for both.
  target.port = target_connection->port != 0 ? target_connection->port : (secure ? 443 : 80);
  target.verb = verb.empty() ? "GET" : detail::ToUtf8(verb);
  const std::wstring object = detail::EscapeUnsafe(object_name);
  // The object always starts with a slash: "search" becomes "/search", and an empty name "/".
  target.object = detail::ToUtf8(object.empty() || object.front() != L'/' ? L"/" + object : object);
  target.agent = target_connection->session->agent;
  detail::Timeouts timeouts;
  {
    // The time-outs are copied under the session's lock because SetTimeouts may be writing them on
    // another thread. The request starts from this copy, so a later change to the session does not
    // reach it.
    std::lock_guard lock(target_connection->session->mutex);
    timeouts = target_connection->session->timeouts;
  }
  // Reserved before the request is built, since its constructor takes its own handle; other calls
  // can find it only after Insert.
  request = Handles().Reserve();
  Handles().Insert(request, std::make_shared<detail::Request>(
                                request, target_connection->session, std::move(target), timeouts));
  return kSuccess;
}

ErrorCode SetStatusCallback(Handle request, StatusCallback callback) {
  return OnRequest(request, [&](detail::Request& r) { return r.SetCallback(callback); });
}

ErrorCode SetTimeouts(Handle handle, int resolve_ms, int connect_ms, int send_ms, int receive_ms) {
  detail::Timeouts timeouts;
  // Checked before the handle is looked up, so a bad value gives kErrorInvalidParameter even on a
  // closed handle.
  if (!ToTimeouts(resolve_ms, connect_ms, send_ms, receive_ms, timeouts))
    return kErrorInvalidParameter;
  const detail::Object object = Handles().Find(handle);
  if (const auto* session = std::get_if<std::shared_ptr<detail::Session>>(&object)) {
    std::lock_guard lock((*session)->mutex);
    (*session)->timeouts = timeouts;
    return kSuccess;
  }
  if (const auto* request = std::get_if<std::shared_ptr<detail::Request>>(&object)) {
    return (*request)->SetTimeouts(timeouts);
  }
  return std::holds_alternative<std::monostate>(object) ? kErrorInvalidHandle
                                                        : kErrorIncorrectHandleType;
}

ErrorCode AddRequestHeaders(Handle request, std::wstring_view headers) {
  return OnRequest(request, [&](detail::Request& r) { return r.AddHeaders(headers); });
}

ErrorCode SendRequest(Handle request, std::string_view body, void* context) {
  return OnRequest(request, [&](detail::Request& r) { return r.Send(body, context); });
}

ErrorCode ReceiveResponse(Handle request) {
  return OnRequest(request, [](detail::Request& r) { return r.ReceiveResponse(); });
}

ErrorCode QueryDataAvailable(Handle request) {
  return OnRequest(request, [](detail::Request& r) { return r.QueryDataAvailable(); });
}

ErrorCode ReadData(Handle request, void* buffer, std::uint32_t to_read) {
  return OnRequest(request, [&](detail::Request& r) { return r.ReadData(buffer, to_read); });
}

ErrorCode QueryHeaders(Handle request, HeaderQuery query, wchar_t* buffer, std::uint32_t& length) {
  return OnRequest(request,
                   [&](detail::Request& r) { return r.QueryHeaders(query, buffer, length); });
}

ErrorCode WaitForRequest(Handle request, const std::function<bool()>& until, int bound_ms) {
  return OnRequest(request, [&](detail::Request& r) { return r.Wait(until, bound_ms); });
}

ErrorCode CloseHandle(Handle handle) {
  // Taking the entry out in one step lets just one of two racing closes succeed; the other gets
  // kErrorInvalidHandle.
  const detail::Object object = Handles().Take(handle);
  if (std::holds_alternative<std::monostate>(object)) return kErrorInvalidHandle;
  // Only a request needs an explicit close. A session or connection merely loses the table's
  // reference and lives on while something else shares it.
  if (const auto* request = std::get_if<std::shared_ptr<detail::Request>>(&object))
    (*request)->Close();
  return kSuccess;
}

}  // namespace platform::http
