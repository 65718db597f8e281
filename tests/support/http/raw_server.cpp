#include "tests/support/http/raw_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "platform/text/ascii_case.h"

namespace http_test {
namespace {

std::size_t ContentLength(const std::string& head) {
  const std::string lower = platform::text::AsciiLower(head);
  const auto at = lower.find("\r\ncontent-length:");
  // 17 is the length of "\r\ncontent-length:", and strtoul skips the blanks after it. The offset
  // found in the lowered copy is used on the original, so both must line up byte for byte. Without
  // the header the body counts as 0 bytes.
  return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

}  // namespace

bool RawConnection::WaitFor(short events) {
  pollfd fds[2] = {{socket_, events, 0}, {server_.stop_pipe_[0], POLLIN, 0}};
  // A failed poll, such as one interrupted by a signal, is simply repeated. There is no timeout;
  // the stop pipe is what ends a wait on a silent peer.
  while (::poll(fds, 2, -1) < 0) {
  }
  return (fds[1].revents & POLLIN) == 0;
}

std::string RawConnection::ReadSome() {
  // Bytes that ReadRequest took beyond its request come first, without touching the socket. An
  // empty result otherwise stands for a closed peer, a receive error or a stopping server alike.
  if (!pending_.empty()) return std::exchange(pending_, {});
  if (!WaitFor(POLLIN)) return {};
  char chunk[16384];
  const ssize_t got = ::recv(socket_, chunk, sizeof chunk, 0);
  return got > 0 ? std::string(chunk, static_cast<std::size_t>(got)) : std::string();
}

std::string RawConnection::ReadRequest() {
  std::string data = std::exchange(pending_, {});
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const std::string more = ReadSome();
    if (more.empty()) return data;
    data += more;
  }
  // Only the head is searched, so a body that mentions Content-Length has no effect; the 2 keeps
  // the last header's line end. With the blank line found at 40 and a length of 5, total is 40 + 4
  // + 5 = 49.
  const std::size_t total = head_end + 4 + ContentLength(data.substr(0, head_end + 2));
  while (data.size() < total) {
    const std::string more = ReadSome();
    if (more.empty()) return data;
    data += more;
  }
  pending_ = data.substr(total);
  return data.substr(0, total);
}

bool RawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!WaitFor(POLLOUT)) return false;
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
    // test program. MSG_DONTWAIT keeps a large send from blocking where the stop pipe could not
    // wake it; a partial send goes round the loop again with the rest.
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool RawConnection::Hang() {
  for (;;) {
    if (!WaitFor(POLLIN)) return false;
    char chunk[4096];
    // Whatever the client still sends is thrown away; only its close or a connection error counts
    // as a hang-up.
    if (::recv(socket_, chunk, sizeof chunk, 0) <= 0) {
      server_.NoteHangUp();
      return true;
    }
  }
}

bool RawConnection::Tunnel(std::uint16_t port, std::string_view first_bytes) {
  const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (upstream >= 0) ::close(upstream);
    return false;
  }
  std::string out = std::string(first_bytes) + std::exchange(pending_, {});
  const auto send_all = [](int to, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(to, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  };
  bool open = send_all(upstream, out);
  while (open) {
    pollfd fds[3] = {{socket_, POLLIN, 0}, {upstream, POLLIN, 0}, {server_.stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if ((fds[2].revents & POLLIN) != 0) break;
    for (int side = 0; side < 2 && open; ++side) {
      if (fds[side].revents == 0) continue;
      char chunk[16384];
      const ssize_t got = ::recv(fds[side].fd, chunk, sizeof chunk, 0);
      open = got > 0 && send_all(fds[1 - side].fd, std::string_view(chunk, static_cast<std::size_t>(got)));
    }
  }
  ::close(upstream);
  return true;
}

RawServer::RawServer(Script script, Opening opening)
    : script_(std::move(script)), opening_(opening) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so bind picks a free one and getsockname reports it. The acceptor
  // starts only after this, when the listener and the pipe are ready for it.
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

RawServer::~RawServer() {
  const char stop = 1;
  [[maybe_unused]] const auto written = ::write(stop_pipe_[1], &stop, 1);
  // The acceptor goes first, so that no connection is added while the list is being joined. The
  // descriptors are closed after the joins because the threads poll them until they end.
  acceptor_.join();
  for (auto& connection : connections_) connection.join();
  ::close(listener_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::wstring RawServer::Url(std::wstring_view path_and_query) const {
  return L"http://127.0.0.1:" + std::to_wstring(port_) + std::wstring(path_and_query);
}

std::vector<std::string> RawServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool RawServer::WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return requests_.size() >= count; });
}

bool RawServer::WaitForHangUps(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return hang_ups_ >= count; });
}

void RawServer::Accept() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) return;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, socket] { Serve(socket); });
  }
}

void RawServer::Serve(int socket) {
  RawConnection connection(socket, *this);
  const std::string request =
      opening_ == Opening::kRequest ? connection.ReadRequest() : connection.ReadSome();
  {
    std::lock_guard lock(mutex_);
    // Recorded before the script runs, so WaitForRequests can return while a script is still
    // hanging.
    requests_.push_back(request);
  }
  changed_.notify_all();
  script_(connection, request);
  ::close(socket);
}

void RawServer::NoteHangUp() {
  {
    std::lock_guard lock(mutex_);
    ++hang_ups_;
  }
  changed_.notify_all();
}

std::string Response(std::string_view status_line, std::string_view body,
                     std::string_view extra_headers) {
  return std::string(status_line) + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + std::string(extra_headers) + "\r\n" + std::string(body);
}

std::string RequestLine(const std::string& request) {
  // Without a line end, find gives npos and the whole text is returned.
  return request.substr(0, request.find("\r\n"));
}

}  // namespace http_test
