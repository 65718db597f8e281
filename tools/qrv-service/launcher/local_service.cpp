/*
 * Runs the service binary as a child process and talks to it over HTTP. Construction makes a work
 * directory, writes the accounts and, with TLS, has certificates made, then spawns the child and
 * blocks until its port file appears. After that, the methods send requests to the child's control
 * routes and read the counts from the JSON it answers; waiting for a count happens inside the
 * child, not by repeated polling from here. Stop ends the child and keeps its exit status; the
 * destructor calls it and removes the work directory.
 */
#include "tools/qrv-service/launcher/local_service.h"

#include <fcntl.h>
#include <httplib.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qrv_test {

namespace {

constexpr std::chrono::seconds kStartBound{20};
constexpr std::chrono::seconds kStopBound{20};
constexpr std::chrono::seconds kCertsBound{60};
// Time allowed for a control request itself, on top of any wait it asks the service for.
constexpr std::chrono::seconds kControlBound{10};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("LocalService: " + what);
}

// Closes its descriptor when the scope ends, also when Fail throws. It cannot be copied, since two
// owners would close the same number twice, perhaps after it had been given out again. A negative
// value is held but not closed, so a result can be wrapped first and checked afterwards.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::filesystem::path MakeWorkDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qrv-service-XXXXXX").string();
  // mkdtemp writes the generated name over the X characters, so it needs the string's own writable
  // buffer, which then holds the path to return.
  if (mkdtemp(pattern.data()) == nullptr) Fail(std::string("mkdtemp: ") + std::strerror(errno));
  return pattern;
}

// Starts a program with its output going to the log file; answers its pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With /dev/null as standard input the child cannot take input meant for the test or wait for
  // it.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Standard error becomes a duplicate of standard output, so both go to the one log in the order
  // written. This must follow the opening of descriptor 1.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the spawn call; the closing null
  // pointer ends the list.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns its error number and does not report it through errno. It also does not
  // search PATH, so argv[0] has to be a path.
  const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) Fail("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

// Through syscall(): Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage.
int OpenPidFd(pid_t pid) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) Fail(std::string("pidfd_open: ") + std::strerror(errno));
  return fd;
}

// True when the process behind the pidfd ended within the bound.
bool WaitForExit(int pidFd, std::chrono::milliseconds bound) {
  // A pidfd turns readable when its process ends but does not reap it, so the exit status is still
  // there for Reap to collect.
  pollfd watched{pidFd, POLLIN, 0};
  int ready = 0;
  while ((ready = poll(&watched, 1, static_cast<int>(bound.count()))) < 0 && errno == EINTR) {
  }
  return ready > 0;
}

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Follows the shell's convention, so one int covers both endings: a child killed by SIGKILL,
  // signal 9, gives 137. Only a clean exit gives 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void RunCertsScript(const std::filesystem::path& dir, const std::filesystem::path& log) {
  const pid_t pid = Spawn({"/bin/bash", QRV_MAKE_TEST_CERTS, dir.string()}, log);
  const FileDescriptor pidFd(OpenPidFd(pid));
  // A script that runs too long needs no error path of its own: once killed, it makes Reap return
  // 137 and fails the check below.
  if (!WaitForExit(pidFd.get(), kCertsBound)) kill(pid, SIGKILL);
  if (Reap(pid) != 0) Fail("make-test-certs.sh failed:\n" + ReadFile(log));
}

Json::Value AccountJson(const ServiceAccount& account) {
  Json::Value value(Json::objectValue);
  value["email"] = account.email;
  value["password"] = account.password;
  value["token"] = account.token;
  // The JSON type follows the variant: the text "42" is written as a string, the number 42 as a
  // number.
  if (const auto* text = std::get_if<std::string>(&account.userId)) {
    value["user_id"] = *text;
  } else {
    value["user_id"] = Json::Int64(std::get<std::int64_t>(account.userId));
  }
  value["fullname"] = account.fullname;
  value["firstname"] = account.firstname;
  value["lastname"] = account.lastname;
  value["avatar"] = account.avatar;
  // Parsed and not copied in as text, so that it nests as JSON and a malformed fault is reported
  // here, before any child has started.
  if (!account.fault.empty()) {
    Json::CharReaderBuilder builder;
    std::istringstream text(account.fault);
    std::string errors;
    if (!Json::parseFromStream(builder, text, &value["fault"], &errors)) {
      Fail("the fault of account " + account.token + " is not JSON: " + errors);
    }
  }
  return value;
}

void WriteAccounts(const std::vector<ServiceAccount>& accounts,
                   const std::filesystem::path& path) {
  Json::Value root(Json::arrayValue);
  for (const ServiceAccount& account : accounts) root.append(AccountJson(account));
  std::ofstream file(path, std::ios::binary);
  file << Json::writeString(Json::StreamWriterBuilder(), root);
  // Flushed explicitly because the stream's destructor would hide a write error, and the child
  // would then start on an incomplete file.
  if (!file.flush()) Fail("cannot write " + path.string());
}

// The service renames its port file into place once it listens; inotify reports the rename, and
// the pidfd reports a service that gave up first.
int WaitForPortFile(const std::filesystem::path& portFile, int inotifyFd, int pidFd,
                    const std::filesystem::path& log) {
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  for (;;) {
    // Looked for before each wait, so a rename that has already happened needs no event. An event
    // only means that it is time to look again.
    if (std::filesystem::exists(portFile)) {
      int port = 0;
      std::ifstream(portFile) >> port;
      if (port <= 0) Fail("unreadable port file " + portFile.string());
      return port;
    }
    // Computed anew in each round, so that unrelated events or signals cannot stretch the start
    // beyond its deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) Fail("qrv-service did not start in time:\n" + ReadFile(log));
    pollfd watched[2] = {{inotifyFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
    if (poll(watched, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      Fail(std::string("poll: ") + std::strerror(errno));
    }
    // After an interrupted poll both revents are still 0 from the initialiser, so neither branch
    // runs and the loop starts over. An ended child is reported at once with its log, without
    // waiting out the deadline.
    if (watched[1].revents != 0) Fail("qrv-service exited at start:\n" + ReadFile(log));
    if (watched[0].revents != 0) {
      char events[4096];
      // The events are read only to empty the queue; left there, they would make each following
      // poll return at once and the loop spin. The descriptor is non-blocking, so this read cannot
      // hang.
      while (read(inotifyFd, events, sizeof events) < 0 && errno == EINTR) {
      }
    }
  }
}

}  // namespace

LocalService::LocalService(LocalServiceOptions options)
    : workDir_(MakeWorkDir()), certDir_(options.certDir), tls_(options.tls) {
  try {
    const char* binary = std::getenv("QRV_SERVICE_BIN");
    if (binary == nullptr || *binary == '\0') Fail("QRV_SERVICE_BIN is not set");
    if (tls_) {
      // Without a directory from the options, the certificates go into the work directory and are
      // removed with it.
      if (certDir_.empty()) certDir_ = workDir_ / "certs";
      RunCertsScript(certDir_, workDir_ / "certs.log");
    }
    const std::filesystem::path accounts = workDir_ / "accounts.json";
    const std::filesystem::path portFile = workDir_ / "port";
    const std::filesystem::path log = workDir_ / "service.log";
    WriteAccounts(options.accounts, accounts);

    // Port 0 asks for a free port chosen by the system, so several services can run side by side;
    // the number has to come back through the port file.
    std::vector<std::string> argv = {binary, "--accounts", accounts.string(), "--host",
                                     "127.0.0.1", "--port", "0", "--port-file",
                                     portFile.string()};
    if (tls_) {
      argv.insert(argv.end(), {"--tls-cert", (certDir_ / "server.crt").string(), "--tls-key",
                               (certDir_ / "server.key").string()});
    }
    if (options.answersPerConnection > 0) {
      argv.insert(argv.end(), {"--answers-per-connection", std::to_string(options.answersPerConnection)});
    }
    // Set up before the child is spawned, so that no rename can fall unseen between the check for
    // the file and the poll. The watch is on the directory because the port file does not exist
    // yet.
    const FileDescriptor inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (inotify.get() < 0 ||
        inotify_add_watch(inotify.get(), workDir_.c_str(), IN_MOVED_TO) < 0) {
      Fail(std::string("inotify: ") + std::strerror(errno));
    }
    // Stored in members one step at a time, so that the catch block can end the child whichever
    // later step fails.
    pid_ = Spawn(argv, log);
    pidFd_ = OpenPidFd(pid_);
    port_ = WaitForPortFile(portFile, inotify.get(), pidFd_, log);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the child and the
    // directory are cleaned up here. The error_code overload keeps a failed removal from replacing
    // the original exception.
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(workDir_, ignored);
    throw;
  }
}

LocalService::~LocalService() {
  // Read before Stop sets pid_ to -1. If the service was already stopped explicitly, its status
  // has been handed to that caller and is not reported again.
  const bool running = pid_ >= 0;
  // A destructor cannot fail the test; a service that did not end cleanly (a sanitizer report,
  // a crash, a stop that needed SIGKILL) at least leaves its output in the test's log.
  if (const int status = Stop(); running && status != 0) {
    std::cerr << "LocalService: qrv-service ended with status " << status << ":\n"
              << ReadFile(workDir_ / "service.log");
  }
  std::error_code ignored;
  // Must come after the log has been printed, since the log lies in this directory.
  std::filesystem::remove_all(workDir_, ignored);
}

std::string LocalService::baseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string LocalService::otherOriginBaseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://localhost:" + std::to_string(port_);
}

// Can be called again: once the child is reaped, pid_ is -1 and the stored status is returned.
// Clearing pid_ matters because the system may give a reaped number to another process, which a
// second kill would then hit.
int LocalService::Stop() {
  if (pid_ < 0) return exitStatus_;
  kill(pid_, SIGTERM);
  // Without a pidfd there is nothing to wait on, so SIGKILL follows at once. Otherwise the child
  // has 20 seconds to end on SIGTERM, and a status of 137 shows that it did not.
  if (pidFd_ < 0 || !WaitForExit(pidFd_, kStopBound)) kill(pid_, SIGKILL);
  exitStatus_ = Reap(pid_);
  pid_ = -1;
  if (pidFd_ >= 0) close(pidFd_);
  pidFd_ = -1;
  return exitStatus_;
}

std::string LocalService::ControlRequest(const std::string& method, const std::string& path,
                                         const std::string& body,
                                         std::chrono::milliseconds readBound) {
  httplib::Client client(baseUrl());
  if (tls_) {
    client.set_ca_cert_path(caCertPath().c_str());
    client.enable_server_certificate_verification(true);
  }
  // Must be longer than any wait the service does before answering, or the client would give up on
  // a request that is still being held.
  client.set_read_timeout(readBound);
  const httplib::Result result = method == "POST"
                                     ? client.Post(path, body, "application/json")
                                     : client.Get(path);
  if (!result) Fail(method + " " + path + ": " + httplib::to_string(result.error()));
  // Any other status throws, with the body in the message, since that is where the control routes
  // put their reason for refusing.
  if (result->status != 200) {
    Fail(method + " " + path + ": status " + std::to_string(result->status) + ": " +
         result->body);
  }
  return result->body;
}

void LocalService::SetFault(const std::string& faultJson) {
  ControlRequest("POST", "/__control/fault", faultJson, kControlBound);
}

void LocalService::Reset() { ControlRequest("POST", "/__control/reset", "", kControlBound); }

namespace {

Json::Value ParseStats(const std::string& statsJson) {
  Json::Value stats;
  std::istringstream text(statsJson);
  std::string errors;
  // Each stats answer carries this count, so its absence marks text that is not a stats answer,
  // even if it parses as JSON.
  if (!Json::parseFromStream(Json::CharReaderBuilder(), text, &stats, &errors) ||
      !stats["user_info_requests"].isUInt64()) {
    Fail("unreadable stats: " + statsJson);
  }
  return stats;
}

std::uint64_t RequestCount(const std::string& statsJson) {
  return ParseStats(statsJson)["user_info_requests"].asUInt64();
}

// A path not requested yet is missing from the stats.
std::uint64_t PageRequestCount(const std::string& statsJson, const std::string& path) {
  // Const on purpose: on a const value operator[] gives null for a missing key, while the
  // non-const one would insert it.
  const Json::Value stats = ParseStats(statsJson);
  // The answer to a wait for user information requests carries no page counts.
  const Json::Value& pages = stats["page_requests"];
  // Indexing by name works on null and on objects; for other types JsonCpp raises its own error,
  // so they are turned away first.
  if (!pages.isNull() && !pages.isObject()) Fail("unreadable stats: " + statsJson);
  const Json::Value& count = pages[path];
  if (!count.isNull() && !count.isUInt64()) Fail("unreadable stats: " + statsJson);
  return count.isNull() ? 0 : count.asUInt64();
}

std::optional<std::chrono::steady_clock::time_point> LastPageRequestTimeOf(
    const std::string& statsJson, const std::string& path) {
  const Json::Value stats = ParseStats(statsJson);
  const Json::Value& times = stats["last_page_request_ns"];
  if (!times.isNull() && !times.isObject()) Fail("unreadable stats: " + statsJson);
  const Json::Value& ns = times[path];
  // Keeps a path without a recorded request apart from one whose time happens to be 0.
  if (ns.isNull()) return std::nullopt;
  if (!ns.isInt64()) Fail("unreadable stats: " + statsJson);
  // Rebuilds the child's reading as a local time point. The two compare only because
  // CLOCK_MONOTONIC is common to the processes of one Linux machine.
  return std::chrono::steady_clock::time_point(std::chrono::duration_cast<
      std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns.asInt64())));
}

std::string PercentEncoded(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  // Unsigned, because a byte above 127 in a signed char would be an invalid argument for isalnum
  // and a negative index into the digits.
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      // The high half of the byte comes first: '&' is 0x26 and becomes "%26", so it cannot end the
      // path parameter early.
      encoded += kDigits[c >> 4];
      encoded += kDigits[c & 15];
    }
  }
  return encoded;
}

}  // namespace

std::uint64_t LocalService::UserInfoRequests() {
  return RequestCount(ControlRequest("GET", "/__control/stats", "", kControlBound));
}

bool LocalService::WaitForUserInfoRequests(std::uint64_t count, std::chrono::milliseconds bound) {
  const std::string path = "/__control/stats?wait_for=" + std::to_string(count) +
                           "&timeout_ms=" + std::to_string(bound.count());
  // The answer looks the same after a timeout, so the comparison decides. A bound of 5000 ms lets
  // the client read for 15000 ms, leaving the service time to reply. The route cuts timeout_ms to
  // 120000, so a longer bound waits no longer than that.
  return RequestCount(ControlRequest("GET", path, "", bound + kControlBound)) >= count;
}

std::uint64_t LocalService::PageRequests(const std::string& path) {
  return PageRequestCount(ControlRequest("GET", "/__control/stats", "", kControlBound), path);
}

bool LocalService::WaitForPageRequests(const std::string& path, std::uint64_t count,
                                       std::chrono::milliseconds bound) {
  const std::string statsPath = "/__control/stats?path=" + PercentEncoded(path) +
                                "&wait_for=" + std::to_string(count) +
                                "&timeout_ms=" + std::to_string(bound.count());
  // Counts go back to 0 on Reset, so the count asked for is measured from the last Reset and not
  // from this call.
  return PageRequestCount(ControlRequest("GET", statsPath, "", bound + kControlBound), path) >=
         count;
}

std::optional<std::chrono::steady_clock::time_point> LocalService::LastPageRequestTime(
    const std::string& path) {
  return LastPageRequestTimeOf(ControlRequest("GET", "/__control/stats", "", kControlBound), path);
}

}  // namespace qrv_test
