#include "platform/http/pump.h"

#include "platform/http/curl_calls.h"

namespace platform::http::detail {

Pump::Pump() : multi_(Curl().multi_init()) {}

Pump::~Pump() {
  Remove();
  if (multi_ != nullptr) Curl().multi_cleanup(multi_);
}

bool Pump::Add(CURL* easy) {
  if (multi_ == nullptr || Curl().multi_add_handle(multi_, easy) != CURLM_OK) return false;
  easy_ = easy;
  return true;
}

void Pump::Remove() {
  if (easy_ == nullptr) return;
  Curl().multi_remove_handle(multi_, easy_);
  easy_ = nullptr;
}

std::optional<CURLcode> Pump::Perform() {
  if (easy_ == nullptr) return std::nullopt;
  int running = 0;
  Curl().multi_perform(multi_, &running);
  int left = 0;
  while (CURLMsg* message = Curl().multi_info_read(multi_, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) return message->data.result;
  }
  return std::nullopt;
}

void Pump::Poll(int milliseconds) {
  Curl().multi_poll(multi_, nullptr, 0, milliseconds, nullptr);
}

bool Pump::Wake() { return multi_ != nullptr && Curl().multi_wakeup(multi_) == CURLM_OK; }

}  // namespace platform::http::detail
