#pragma once

#include <filesystem>

namespace http_test {

// A test CA, a server certificate it signed for "localhost" only, and a second CA that signed
// nothing here, made with the openssl command in a temporary folder that goes with the object.
class TestCertificates {
 public:
  TestCertificates();  // throws when openssl fails
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  std::filesystem::path ca() const { return folder_ / "ca.pem"; }
  std::filesystem::path other_ca() const { return folder_ / "other-ca.pem"; }
  std::filesystem::path server_certificate() const { return folder_ / "server.pem"; }
  std::filesystem::path server_key() const { return folder_ / "server.key"; }

 private:
  std::filesystem::path folder_;
};

}  // namespace http_test
