#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/pump.h"
#include "platform/http/timeouts.h"

namespace platform::http::detail {

// What the requests of one session keep between them: the agent, the time-outs for requests
// opened later, the names resolved and the TLS sessions agreed (curl's share, with its locks),
// and the pumps of finished requests with the connections their servers kept open. A request
// keeps its session alive; the last of them to go closes those connections.
class Session {
 public:
  explicit Session(std::string agent_text);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  CURLSH* share() const { return share_; }
  // An idle pump, or a new one; given back once its request's transfer has let it go.
  std::unique_ptr<Pump> TakePump();
  void GiveBack(std::unique_ptr<Pump> pump);

  const std::string agent;
  std::mutex mutex;
  Timeouts timeouts;  // for requests opened later; guarded by mutex

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void Unlock(CURL*, curl_lock_data data, void* self);

  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  CURLSH* share_ = nullptr;
  std::mutex idle_mutex_;
  std::vector<std::unique_ptr<Pump>> idle_;
};

}  // namespace platform::http::detail
