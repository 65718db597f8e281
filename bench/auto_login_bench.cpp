// The automatic sign-in against peers doing the same work: a request on a new connection on both
// sides (the local service closes every connection after its answer), the same URL, headers and
// TLS settings. The main peer has the sign-in's shape (a new thread, the GET, the JSON parse, the
// caller signalled); the plain GET on the caller's thread is a further line. Over HTTPS first, as
// in production, then over HTTP. Then: the cancellation during a hanging request, the system
// calls of one sign-in, and the memory over many sign-ins.
#include <curl/curl.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench_stats.h"
#include "bench/timed_sign_in.h"
#include "bench/peer_requests.h"
#include "bench/syscall_count.h"
#include "quorvault/login_plugin.h"
#include "tests/plugin/plugin_world.h"
#include "tools/qrv-service/launcher/local_service.h"

namespace {

using Clock = std::chrono::steady_clock;

int Rounds(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

// A plug-in over `service` with the account's values remembered, for one part of the run.
struct SignInWorld {
  explicit SignInWorld(const qrv_test::LocalService& service) {
    ::unsetenv("QRVSDK_JOURNAL");  // the journal is a test seam, not part of the product's cost
    world.WriteSdkConfig(plugin_test::SdkConfig(service.baseUrl(), service.baseUrl()));
    CQuorvaultLoginPlugin& plugin = world.Plugin();
    plugin.SaveRememberedEmail(L"ada@example.test");
    plugin.SaveRememberedToken(L"token-ada");
  }
  plugin_test::PluginWorld world;
};

struct Comparison {
  Samples signIn, sameShape, plain;
  // Each round's sign-in less the same round's peer: the machine's drift cancels out.
  Samples excess;
};

Comparison Compare(qrv_test::LocalService& service, const bench::PeerRequest& peer, int rounds) {
  SignInWorld world(service);
  Comparison figures;
  for (int i = 0; i < rounds; ++i) {
    // Alternated, so that drift in the machine's load falls on all three alike.
    const Clock::duration signIn = bench::TimedAutoSignInOrExit();
    figures.signIn.Add(signIn);
    Clock::time_point signalled;
    const auto start = Clock::now();
    if (!bench::SameShapeSignIn(peer, signalled)) Fail("the same-shape peer failed");
    figures.sameShape.Add(signalled - start);
    figures.excess.Add(signIn - (signalled - start));
    const auto plainStart = Clock::now();
    if (!bench::PlainGet(peer)) Fail("the plain GET failed");
    figures.plain.Add(Clock::now() - plainStart);
  }
  return figures;
}

qrv_test::LocalService NewConnectionsService(bool tls) {
  qrv_test::LocalServiceOptions options;
  options.tls = tls;
  options.answersPerConnection = 1;
  return qrv_test::LocalService(options);
}

bench::PeerRequest PeerOf(const qrv_test::LocalService& service, bool tls) {
  return {service.userInfoUrl() + "?access-token=token-ada", tls ? service.caCertPath().string() : ""};
}

void PrintComparison(const char* title, Comparison& figures) {
  std::printf("%s\n", title);
  PrintRow("QRV_AutoLoginAsync to callback", figures.signIn);
  PrintRow("same-shape peer (thread, GET, JSON, signal)", figures.sameShape);
  PrintRow("plain libcurl GET", figures.plain);
  std::printf("  against the same-shape peer: ratio of medians %.2f, %+.1f us between medians,\n"
              "  %+.1f us median of the rounds' differences\n",
              figures.signIn.Median() / figures.sameShape.Median(),
              figures.signIn.Median() - figures.sameShape.Median(), figures.excess.Median());
}

Samples Cancellations(qrv_test::LocalService& service, int count) {
  SignInWorld world(service);
  Samples cancel;
  for (int i = 0; i < count; ++i) {
    service.SetFault(R"({"hang":"before_headers"})");
    const auto before = service.UserInfoRequests();
    // Cancelled before it reports: its callback never comes.
    QRV_AutoLoginAsync([](SessionRecord*, const char*, void*) {}, nullptr);
    if (!service.WaitForUserInfoRequests(before + 1)) Fail("the hanging request never arrived");
    const auto start = Clock::now();
    QRV_CancelAutoLogin();
    cancel.Add(Clock::now() - start);
  }
  service.Reset();
  return cancel;
}

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void PrintSystemCalls(const qrv_test::LocalService& service, const bench::PeerRequest& peer) {
  constexpr int kSignIns = 20;
  SignInWorld world(service);
  bench::TimedAutoSignInOrExit();  // the first sign-in starts the HTTP layer's thread and warms the caches
  const auto signIns = bench::CountSystemCalls([] {
    for (int i = 0; i < kSignIns; ++i) bench::TimedAutoSignInOrExit();
  });
  const auto peers = bench::CountSystemCalls([&] {
    Clock::time_point signalled;
    for (int i = 0; i < kSignIns; ++i) bench::SameShapeSignIn(peer, signalled);
  });
  if (!signIns || !peers) {
    std::printf("system calls: not counted (strace is missing or cannot attach)\n");
    return;
  }
  std::printf("system calls per sign-in, all threads, HTTP (strace, %d sign-ins)\n", kSignIns);
  std::printf("  QRV_AutoLoginAsync to callback: %.1f; same-shape peer: %.1f\n"
              "  (goal: at most 42, half of the 84 counted before the registry, SDK and HTTP work)\n",
              static_cast<double>(*signIns) / kSignIns, static_cast<double>(*peers) / kSignIns);
}

void PrintMemory(const qrv_test::LocalService& service, int signIns) {
  SignInWorld world(service);
  for (int i = 0; i < signIns / 10; ++i) bench::TimedAutoSignInOrExit();
  const long early = ResidentKilobytes();
  for (int i = signIns / 10; i < signIns; ++i) bench::TimedAutoSignInOrExit();
  const long late = ResidentKilobytes();
  std::printf("resident memory over %d sign-ins: %ld kB after %d, %ld kB after all (%+ld kB)\n",
              signIns, early, signIns / 10, late, late - early);
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  qrv_test::LocalService https = NewConnectionsService(true);
  qrv_test::LocalService http = NewConnectionsService(false);
  // The plug-in trusts the test CA as a host's users trust their own: through the system setting.
  ::setenv("SSL_CERT_FILE", https.caCertPath().c_str(), 1);
  const int rounds = Rounds("QRV_BENCH_ROUNDS", 300);

  Comparison overHttps = Compare(https, PeerOf(https, true), rounds);
  Comparison overHttp = Compare(http, PeerOf(http, false), rounds);
  Samples cancel = Cancellations(http, Rounds("QRV_BENCH_CANCELS", 200));

  PrintComparison("automatic sign-in over HTTPS, loopback, a new connection for every request",
                  overHttps);
  std::printf("  goal: ratio at most 1.15\n");
  PrintComparison("automatic sign-in over HTTP, loopback, a new connection for every request",
                  overHttp);
  std::printf("  goal: at most 150 us above the same-shape peer\n");
  std::printf("cancellation during a request that hangs before its headers\n");
  PrintRow("QRV_CancelAutoLogin", cancel);
  std::printf("  p99: %.2f ms (goal: under 1 ms)\n", cancel.Percentile(99) / 1000.0);
  PrintSystemCalls(http, PeerOf(http, false));
  PrintMemory(http, Rounds("QRV_BENCH_MEMORY_SIGN_INS", 10000));
  curl_global_cleanup();
  return 0;
}
