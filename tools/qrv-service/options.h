#pragma once

#include <string>
#include <vector>

namespace qrv_service {

struct Options {
  std::string accountsFile;
  std::string host = "127.0.0.1";
  int port = 0;  // 0 takes a free port
  std::string portFile;
  std::string tlsCert;
  std::string tlsKey;
  // A connection is closed after this many answers; 1 makes every request connect anew.
  int answersPerConnection = 5;

  bool tls() const { return !tlsCert.empty(); }
};

extern const char* const kUsage;

// Reads the command line (without the program name); a bad one throws std::invalid_argument.
Options ParseOptions(const std::vector<std::string>& args);

}  // namespace qrv_service
