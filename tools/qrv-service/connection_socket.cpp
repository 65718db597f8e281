#include "connection_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace qrv_service {

namespace {

int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  // No real port is -1, so a socket of another family, such as a Unix one, matches no TCP port.
  return -1;
}

// Calls back with (socket, local port, remote port) for each connected socket of the process,
// until the callback answers true.
void ForEachConnection(const std::function<bool(int, int, int)>& visit) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    const auto [end, parse] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (parse != std::errc{} || end != name.data() + name.size()) continue;
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t localSize = sizeof local;
    socklen_t remoteSize = sizeof remote;
    // These calls fail on descriptors that are not sockets and on sockets without a peer, which
    // leaves out files, pipes and the listening socket.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
        getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) == 0 &&
        visit(fd, PortOf(local), PortOf(remote))) {
      return;
    }
  }
}

}  // namespace

int FindConnectionSocket(const httplib::Request& request) {
  int found = -1;
  ForEachConnection([&](int fd, int localPort, int remotePort) {
    if (localPort != request.local_port || remotePort != request.remote_port) return false;
    found = fd;
    return true;
  });
  return found;
}

void CutConnection(int connectionSocket) {
  // Shut down but not closed: cpp-httplib still holds the descriptor, and closing it here could
  // let its number pass to another connection in the meantime.
  if (connectionSocket >= 0) shutdown(connectionSocket, SHUT_RDWR);
}

void SetListeningSocketOptions(int listeningSocket) {
  const int on = 1;
  setsockopt(listeningSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

bool WidenListenBacklog(int listeningSocket) { return listen(listeningSocket, SOMAXCONN) == 0; }

void CutConnectionsOnPort(int localPort) {
  ForEachConnection([&](int fd, int port, int) {
    if (port == localPort) CutConnection(fd);
    // Answering false keeps the walk going past the first match.
    return false;
  });
}

}  // namespace qrv_service
