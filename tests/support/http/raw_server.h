#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace http_test {

class RawServer;

// One accepted connection of a RawServer, handed to its script.
class RawConnection {
 public:
  RawConnection(int socket, RawServer& server) : socket_(socket), server_(server) {}

  // The request head and as much body as its Content-Length says; what came before the peer
  // closed, or before the server stopped, otherwise.
  std::string ReadRequest();
  // What the next read brings; empty when the peer closed.
  std::string ReadSome();
  // False once the peer is gone or the server stops.
  bool Send(std::string_view bytes);
  // Waits until the client closes the connection (true) or the server stops (false).
  bool Hang();
  // Connects to that loopback port, sends the bytes there, then carries bytes both ways until
  // either side closes or the server stops; false when the port cannot be reached.
  bool Tunnel(std::uint16_t port, std::string_view first_bytes);

 private:
  bool WaitFor(short events);

  int socket_;
  RawServer& server_;
  std::string pending_;
};

// A loopback HTTP server that answers every connection with a script, so that tests can play
// servers that misbehave: hang, cut the connection, send what no real server would.
class RawServer {
 public:
  using Script = std::function<void(RawConnection& connection, const std::string& request)>;
  enum class Opening {
    kRequest,     // the script gets each connection with its first request already read
    kFirstBytes,  // ... with whatever the client sent first, for clients that speak no HTTP
  };

  explicit RawServer(Script script, Opening opening = Opening::kRequest);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::wstring Url(std::wstring_view path_and_query) const;

  std::vector<std::string> requests() const;
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const;
  // Connections whose client closed them while the script hung.
  bool WaitForHangUps(std::size_t count, std::chrono::milliseconds bound) const;

 private:
  friend class RawConnection;

  void Accept();
  void Serve(int socket);
  void NoteHangUp();

  Script script_;
  Opening opening_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};  // readable once the server stops: wakes every wait
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> requests_;
  std::size_t hang_ups_ = 0;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// A status line such as "HTTP/1.1 200 OK", Content-Length, "Connection: close", the extra header
// lines (each ended by CR LF) and the body.
std::string Response(std::string_view status_line, std::string_view body,
                     std::string_view extra_headers = {});

// The request line of a raw request: "GET /path?query HTTP/1.1".
std::string RequestLine(const std::string& request);

}  // namespace http_test
