#include "options.h"

#include <charconv>
#include <stdexcept>

namespace qrv_service {

const char* const kUsage =
    "usage: qrv-service --accounts FILE [--host 127.0.0.1] [--port N] [--port-file FILE]\n"
    "                   [--tls-cert CERT --tls-key KEY]\n";

namespace {

int ParsePort(const std::string& text) {
  int port = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc{} || end != text.data() + text.size() || port < 0 || port > 65535) {
    throw std::invalid_argument("--port wants a number from 0 to 65535, not \"" + text + "\"");
  }
  return port;
}

// The service is a test double: it must never be reachable from another machine.
bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (i + 1 >= args.size()) throw std::invalid_argument(name + " wants a value");
    const std::string& value = args[++i];
    if (name == "--accounts") {
      options.accountsFile = value;
    } else if (name == "--host") {
      options.host = value;
    } else if (name == "--port") {
      options.port = ParsePort(value);
    } else if (name == "--port-file") {
      options.portFile = value;
    } else if (name == "--tls-cert") {
      options.tlsCert = value;
    } else if (name == "--tls-key") {
      options.tlsKey = value;
    } else {
      throw std::invalid_argument("unknown option " + name);
    }
  }
  if (options.accountsFile.empty()) throw std::invalid_argument("--accounts is required");
  if (options.tlsCert.empty() != options.tlsKey.empty()) {
    throw std::invalid_argument("--tls-cert and --tls-key go together");
  }
  if (!IsLoopback(options.host)) {
    throw std::invalid_argument("--host must be a loopback address, not " + options.host);
  }
  return options;
}

}  // namespace qrv_service
