#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// LocalService runs qrv-service as a child process on a free loopback port for one test, and
// stops it when it goes out of scope. It does not depend on GoogleTest; failures throw
// std::runtime_error.
//
// The service binary is named by the environment variable QRV_SERVICE_BIN, which the test's
// CTest entry sets:
//   qrv_add_test(... LIBS qrv_service_launcher ENV QRV_SERVICE_BIN=$<TARGET_FILE:qrv-service>)
// With TLS, the certificates come from scripts/make-test-certs.sh, run on the given folder (it
// makes them once and leaves them for the next service) or on a fresh one.
namespace qrv_test {

struct ServiceAccount {
  std::string email = "ada@example.test";
  std::string password = "ada-password";
  std::string token = "token-ada";
  std::variant<std::string, std::int64_t> userId = std::string("10001");
  std::string fullname = "Ada Lovelace";
  std::string firstname = "Ada";
  std::string lastname = "Lovelace";
  std::string avatar = "https://avatars.example.test/ada.png";
  // A fault for every answer about this account, as JSON text (see SetFault); empty for none.
  std::string fault;
};

struct LocalServiceOptions {
  std::vector<ServiceAccount> accounts{ServiceAccount{}};
  bool tls = false;
  // Where the certificates are kept; empty makes a fresh folder for this service alone.
  std::filesystem::path certDir;
  // Answers per connection before the service closes it (qrv-service's own default when 0).
  int answersPerConnection = 0;
};

class LocalService {
 public:
  explicit LocalService(LocalServiceOptions options = {});
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT", or "https://..." with TLS.
  std::string baseUrl() const;
  // The address the service SDK gives for "qrv_users".
  std::string userInfoUrl() const { return baseUrl() + "/api/user/info"; }
  // The addresses the service SDK gives for "qrv_user_signin_page", "qrv_forget_password" and
  // "qrv_user_signout".
  std::string signInPageUrl() const { return baseUrl() + "/cas/login"; }
  std::string forgetPasswordUrl() const { return baseUrl() + "/cas/forget"; }
  std::string signOutUrl() const { return baseUrl() + "/cas/logout"; }
  // The same service under the name "localhost": another origin for the browser.
  std::string otherOriginBaseUrl() const;
  // With TLS: the CA that signed the service's certificate, and a CA that did not.
  std::filesystem::path caCertPath() const { return certDir_ / "ca.crt"; }
  std::filesystem::path untrustedCaCertPath() const { return certDir_ / "untrusted-ca.crt"; }

  // The next `count` user-information requests fail as the fault says, in place of any fault
  // set before. faultJson is a JSON object with an optional "count" (default 1) and any of:
  //   "status": 404, "body": "text", "content_type": "text/plain"  what the answer says, each
  //                                                                 replacing only itself
  //   "empty_body": true, "large_body_bytes": 1048576               its body
  //   "delay_ms": 300                                               answered late
  //   "hang": "before_headers" | "after_headers"                   nothing more until the
  //                                                                 client leaves or the
  //                                                                 service stops
  //   "cut": true | "mid_body"                                      connection closed before
  //                                                                 the answer, or inside it
  //   "chunked": true                                               chunked transfer encoding
  //   "trickle_ms": 50                                              the body one byte at a
  //                                                                 time, that long apart
  //   "redirect": "URL"                                             a 302 (or the "status"
  //                                                                 given) to that Location
  void SetFault(const std::string& faultJson);
  // No fault, and a request count of 0.
  void Reset();
  // How many user-information requests have reached the service.
  std::uint64_t UserInfoRequests();
  // Waits until at least `count` user-information requests have reached the service; false
  // when the bound passed first.
  bool WaitForUserInfoRequests(std::uint64_t count,
                               std::chrono::milliseconds bound = std::chrono::seconds(10));

  // How many requests of one page path ("/cas/login", "/cas/v1/signin", ...) have reached the
  // service, and waiting for them as WaitForUserInfoRequests does.
  std::uint64_t PageRequests(const std::string& path);
  bool WaitForPageRequests(const std::string& path, std::uint64_t count,
                           std::chrono::milliseconds bound = std::chrono::seconds(10));
  // When the last request of a page path reached the service, on this process's steady clock
  // (the service's clock is the same CLOCK_MONOTONIC); none while the path has no request.
  std::optional<std::chrono::steady_clock::time_point> LastPageRequestTime(
      const std::string& path);

  // Stops the service (SIGTERM, then SIGKILL after a bound) and answers its exit status:
  // its exit code, or 128 + the signal that ended it. Later calls answer the same.
  int Stop();

 private:
  std::string ControlRequest(const std::string& method, const std::string& path,
                             const std::string& body, std::chrono::milliseconds readBound);

  std::filesystem::path workDir_;
  std::filesystem::path certDir_;
  bool tls_ = false;
  int pid_ = -1;
  int pidFd_ = -1;
  int exitStatus_ = -1;
  int port_ = 0;
};

}  // namespace qrv_test
