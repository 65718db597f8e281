#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "tests/support/http/raw_server.h"

namespace http_test {

// A loopback server that answers every request of a connection with one 200 and its body,
// keeping the connection open (and counting the client's close of it as a hang-up) or closing it
// after each answer, and counts the connections it was given.
class CountingServer {
 public:
  CountingServer(bool keeps_open, const std::string& body)
      : server_([this, keeps_open, body](RawConnection& connection, const std::string&) {
          ++connections_;
          const std::string kept = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                   body;
          do {
            connection.Send(keeps_open ? kept : Response("HTTP/1.1 200 OK", body));
          } while (keeps_open && !connection.ReadRequest().empty());
          if (keeps_open) connection.Hang();
        }) {}

  std::wstring Url(std::wstring_view path) const { return server_.Url(path); }
  int connections() const { return connections_; }
  bool WaitForClose(std::chrono::milliseconds bound) const {
    return server_.WaitForHangUps(1, bound);
  }

 private:
  std::atomic<int> connections_{0};
  RawServer server_;
};

}  // namespace http_test
