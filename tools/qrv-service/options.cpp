/*
 * Turns the command line into an Options value or throws std::invalid_argument, which main answers
 * with the usage text and exit code 2. Arguments are read as pairs of name and value, and a
 * repeated option keeps its last value. Rules that span options or need the final value are
 * checked after the loop, so the order of options does not matter.
 */
#include "options.h"

#include <charconv>
#include <stdexcept>

namespace qrv_service {

const char* const kUsage =
    "usage: qrv-service --accounts FILE [--host 127.0.0.1] [--port N] [--port-file FILE]\n"
    "                   [--tls-cert CERT --tls-key KEY] [--answers-per-connection N]\n";

namespace {

int ParseNumber(const std::string& name, const std::string& text, int lowest, int highest) {
  int number = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first character that does not fit, so "80x" parses as 80 and only the
  // end check rejects it; empty or overflowing text sets error.
  if (error != std::errc{} || end != text.data() + text.size() || number < lowest || number > highest) {
    throw std::invalid_argument(name + " wants a number from " + std::to_string(lowest) + " to " +
                                std::to_string(highest) + ", not \"" + text + "\"");
  }
  return number;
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
    // Runs before the name is looked up, so an unknown option in last place is also told that it
    // wants a value.
    if (i + 1 >= args.size()) throw std::invalid_argument(name + " wants a value");
    const std::string& value = args[++i];
    if (name == "--accounts") {
      options.accountsFile = value;
    } else if (name == "--host") {
      options.host = value;
    } else if (name == "--port") {
      options.port = ParseNumber(name, value, 0, 65535);
    } else if (name == "--port-file") {
      options.portFile = value;
    } else if (name == "--tls-cert") {
      options.tlsCert = value;
    } else if (name == "--tls-key") {
      options.tlsKey = value;
    } else if (name == "--answers-per-connection") {
      options.answersPerConnection = ParseNumber(name, value, 1, 1000000);
    } else {
      throw std::invalid_argument("unknown option " + name);
    }
  }
  if (options.accountsFile.empty()) throw std::invalid_argument("--accounts is required");
  // tls() looks at the certificate alone, so a key without one would otherwise be ignored and
  // plain HTTP served.
  if (options.tlsCert.empty() != options.tlsKey.empty()) {
    throw std::invalid_argument("--tls-cert and --tls-key go together");
  }
  if (!IsLoopback(options.host)) {
    throw std::invalid_argument("--host must be a loopback address, not " + options.host);
  }
  return options;
}

}  // namespace qrv_service
