#include "platform/http/session.h"

#include <utility>

#include "platform/http/curl_calls.h"

namespace platform::http::detail {
namespace {

// Requests of one session that run at once each need a pump; more idle ones than this would
// only hold connections open that nothing is likely to take again.
constexpr std::size_t kIdlePumps = 4;

}  // namespace

Session::Session(std::string agent_text) : agent(std::move(agent_text)) {
  InitCurlOnce();
  share_ = curl_share_init();
  if (share_ == nullptr) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Session::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Session::Unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

Session::~Session() {
  idle_.clear();
  if (share_ != nullptr) curl_share_cleanup(share_);
}

std::unique_ptr<Pump> Session::TakePump() {
  {
    std::lock_guard lock(idle_mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Pump> pump = std::move(idle_.back());
      idle_.pop_back();
      return pump;
    }
  }
  return std::make_unique<Pump>();
}

void Session::GiveBack(std::unique_ptr<Pump> pump) {
  if (!pump || !pump->usable()) return;
  pump->Remove();
  std::unique_ptr<Pump> surplus;  // closed outside the lock
  std::lock_guard lock(idle_mutex_);
  if (idle_.size() < kIdlePumps) {
    idle_.push_back(std::move(pump));
  } else {
    surplus = std::move(pump);
  }
}

void Session::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<Session*>(self)->locks_[data].lock();
}

void Session::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<Session*>(self)->locks_[data].unlock();
}

}  // namespace platform::http::detail
