#pragma once

#include <curl/curl.h>

#include <optional>

namespace platform::http::detail {

// A private curl multi handle that performs one transfer at a time on the thread that waits for
// it. Its connection cache outlives the transfer, so a session lends an idle pump to its next
// request and the connection the last one left open is taken again.
class Pump {
 public:
  Pump();
  ~Pump();  // closes the connections it still holds
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;

  bool usable() const { return multi_ != nullptr; }

  // On the waiting thread.
  bool Add(CURL* easy);
  void Remove();  // the transfer added, if any; one not finished closes its connection
  // Performs what the sockets allow; the result once curl has ended the transfer.
  std::optional<CURLcode> Perform();
  void Poll(int milliseconds);

  // Any thread: ends a Poll early. False when the wake could not be made.
  bool Wake();

 private:
  CURLM* multi_;
  CURL* easy_ = nullptr;
};

}  // namespace platform::http::detail
