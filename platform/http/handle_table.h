/*
 * Defines what a handle can stand for and the table that maps handle numbers to those objects.
 * Entries are shared pointers, so removing one does not destroy an object still in use elsewhere.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>

#include "platform/http/http.h"
#include "platform/http/request.h"
#include "platform/http/session.h"

namespace platform::http::detail {

struct Connection {
  // Keeps the session alive after its own handle is closed.
  std::shared_ptr<Session> session;
  std::string host;
  std::uint16_t port = 0;
};

using Object = std::variant<std::monostate, std::shared_ptr<Session>, std::shared_ptr<Connection>,
                            std::shared_ptr<Request>>;

// Handle values are never reused, so a closed handle stays invalid for good.
class HandleTable {
 public:
  Handle Reserve();
  void Insert(Handle handle, Object object);
  Object Find(Handle handle);
  Object Take(Handle handle);

 private:
  std::mutex mutex_;
  // The last number given out, not the number of open handles.
  std::uint64_t last_ = 0;
  std::unordered_map<std::uint64_t, Object> objects_;
};

HandleTable& Handles();

}  // namespace platform::http::detail
