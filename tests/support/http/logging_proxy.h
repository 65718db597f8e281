#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/http/raw_server.h"

namespace http_test {

// An HTTP proxy on loopback that writes down every request it is asked to carry: CONNECT
// tunnels for https, absolute addresses for http. It carries them to loopback servers only, or
// refuses everything with 403 when made so.
class LoggingProxy {
 public:
  enum class Answer { kCarry, kRefuse };

  explicit LoggingProxy(Answer answer = Answer::kCarry);

  std::uint16_t port() const { return server_.port(); }
  // "http://127.0.0.1:PORT", or with the credentials in it.
  std::string Address(const std::string& credentials = {}) const;

  // Each request's line as the client sent it: "CONNECT 127.0.0.1:443 HTTP/1.1",
  // "GET http://127.0.0.1:8080/path HTTP/1.1".
  std::vector<std::string> RequestLines() const;
  // Each request's Proxy-Authorization value, empty when it had none.
  std::vector<std::string> Authorizations() const;
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const {
    return server_.WaitForRequests(count, bound);
  }

 private:
  RawServer server_;
};

}  // namespace http_test
