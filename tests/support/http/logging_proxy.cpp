#include "tests/support/http/logging_proxy.h"

#include <cstdlib>

#include "platform/text/ascii_case.h"

namespace http_test {
namespace {

// The port of a loopback "host:port", or 0 for anything else: the proxy reaches nowhere else.
std::uint16_t LoopbackPort(const std::string& authority) {
  for (const char* host : {"127.0.0.1:", "localhost:"}) {
    const std::string prefix = host;
    if (authority.rfind(prefix, 0) == 0) {
      return static_cast<std::uint16_t>(std::strtoul(authority.c_str() + prefix.size(), nullptr, 10));
    }
  }
  return 0;
}

std::string HeaderValue(const std::string& request, const std::string& name) {
  const std::string lower = platform::text::AsciiLower(request);
  const auto at = lower.find("\r\n" + platform::text::AsciiLower(name) + ":");
  if (at == std::string::npos) return {};
  std::size_t start = at + 3 + name.size();
  while (start < request.size() && request[start] == ' ') ++start;
  return request.substr(start, request.find("\r\n", start) - start);
}

// The request as its server takes it: origin-form, no proxy headers, one request per connection.
std::string ForOrigin(const std::string& request, const std::string& method, const std::string& path) {
  std::string head = method + " " + path + request.substr(request.find(" HTTP/"));
  std::string out;
  for (std::size_t start = 0; start < head.size();) {
    const std::size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
    start = end == std::string::npos ? head.size() : end + 2;
    const std::string lower = platform::text::AsciiLower(line);
    if (lower.rfind("proxy-", 0) == 0 || lower.rfind("connection:", 0) == 0) continue;
    if (line == "\r\n") {
      out += "Connection: close\r\n" + head.substr(start - 2);
      return out;
    }
    out += line;
  }
  return out;
}

void Refuse(RawConnection& connection) {
  connection.Send(Response("HTTP/1.1 403 Forbidden", "refused by the proxy"));
}

}  // namespace

LoggingProxy::LoggingProxy(Answer answer)
    : server_([answer](RawConnection& connection, const std::string& request) {
        const std::string line = RequestLine(request);
        if (line.find(' ') == std::string::npos || line.find(" HTTP/") == std::string::npos) return;
        const std::string method = line.substr(0, line.find(' '));
        std::string target = line.substr(method.size() + 1);
        target = target.substr(0, target.find(' '));
        if (answer == Answer::kRefuse) return Refuse(connection);
        if (method == "CONNECT") {
          const std::uint16_t port = LoopbackPort(target);
          if (port == 0) return Refuse(connection);
          connection.Send("HTTP/1.1 200 Connection established\r\n\r\n");
          connection.Tunnel(port, {});
          return;
        }
        const std::string scheme = "http://";
        if (target.rfind(scheme, 0) != 0) return Refuse(connection);
        const std::size_t path_at = target.find('/', scheme.size());
        const std::string authority = target.substr(scheme.size(), path_at - scheme.size());
        const std::uint16_t port = LoopbackPort(authority);
        if (port == 0) return Refuse(connection);
        const std::string path = path_at == std::string::npos ? "/" : target.substr(path_at);
        if (!connection.Tunnel(port, ForOrigin(request, method, path))) {
          connection.Send(Response("HTTP/1.1 502 Bad Gateway", "no server there"));
        }
      }) {}

std::string LoggingProxy::Address(const std::string& credentials) const {
  return "http://" + (credentials.empty() ? "" : credentials + "@") + "127.0.0.1:" +
         std::to_string(port());
}

std::vector<std::string> LoggingProxy::RequestLines() const {
  std::vector<std::string> lines;
  for (const std::string& request : server_.requests()) lines.push_back(RequestLine(request));
  return lines;
}

std::vector<std::string> LoggingProxy::Authorizations() const {
  std::vector<std::string> values;
  for (const std::string& request : server_.requests()) values.push_back(HeaderValue(request, "Proxy-Authorization"));
  return values;
}

}  // namespace http_test
