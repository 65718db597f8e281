/*
 * Builds throwaway TLS material by running the openssl command through the shell. The steps depend
 * on each other: the last one signs the server's request with the extension file, the "ca" key
 * pair and the request made before it.
 */
#include "tests/support/http/test_certificates.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace http_test {
namespace {

void Run(const std::filesystem::path& folder, const std::string& command) {
  // The cd lets each command name its files relative to the folder. Output is discarded, so the
  // exception's text is the command alone.
  const std::string line = "cd '" + folder.string() + "' && " + command + " >/dev/null 2>&1";
  if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string MakeCa(const std::string& name) {
  return "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
         " -keyout " +
         name + ".key -out " + name + ".pem -subj '/CN=" + name +
         "'"
         " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign";
}

}  // namespace

TestCertificates::TestCertificates() {
  std::random_device random;
  folder_ = std::filesystem::temp_directory_path() / ("qrv-http-tls-" + std::to_string(random()));
  std::filesystem::create_directories(folder_);
  // The unnamed stream closes at the end of this statement, so the file is complete before openssl
  // reads it.
  std::ofstream(folder_ / "server.ext") << "subjectAltName=DNS:localhost\n"
                                           "basicConstraints=CA:FALSE\n"
                                           "keyUsage=digitalSignature\n"
                                           "extendedKeyUsage=serverAuth\n";
  Run(folder_, MakeCa("ca"));
  Run(folder_, MakeCa("other-ca"));
  Run(folder_,
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
      " -keyout server.key -out server.csr -subj '/CN=localhost'");
  Run(folder_,
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
      " -extfile server.ext -out server.pem");
}

TestCertificates::~TestCertificates() {
  // With an error code, a failed removal is reported there instead of being thrown out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace http_test
