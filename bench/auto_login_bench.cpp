// The automatic sign-in against peers doing the same work: a request on a new connection on both
// sides (the local service closes every connection after its answer), the same URL, headers and
// TLS settings. The main peer has the sign-in's shape (a new thread, the GET, the JSON parse, the
// caller signalled); the plain GET on the caller's thread is a further line. Over HTTPS first, as
// in production, then over HTTP. Then: the cancellation during a hanging request, the system
// calls of one sign-in, sign-ins one after another (a new connection each, then connections kept
// open on every side, against the same-work peer as well), and the memory over many sign-ins. The
// plug-in is the shipped library loaded with dlopen, as a host loads it; the world it signs in
// from (the remembered values, the SDK's settings) is written through the linked core.
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/timed_sign_in.h"
#include "bench/peer_requests.h"
#include "bench/shipped_plugin.h"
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

// The shipped plug-in, initialised over `service` with the account's values remembered, for one
// part of the run.
struct SignInWorld {
  SignInWorld(const qrv_test::LocalService& service, const bench::ShippedPlugin& shipped) : plugin(shipped) {
    ::unsetenv("QRVSDK_JOURNAL");  // the journal is a test seam, not part of the product's cost
    world.WriteSdkConfig(plugin_test::SdkConfig(service.baseUrl(), service.baseUrl()));
    CQuorvaultLoginPlugin& written = world.Plugin();
    written.SaveRememberedEmail(L"ada@example.test");
    written.SaveRememberedToken(L"token-ada");
    HostContext context = plugin_test::PluginWorld::Context();
    if (plugin.init(&context) != 1) Fail("the shipped plug-in did not initialise");
  }
  ~SignInWorld() { plugin.release(); }
  SignInWorld(const SignInWorld&) = delete;
  SignInWorld& operator=(const SignInWorld&) = delete;

  Clock::duration SignIn() const { return bench::TimedAutoSignInOrExit(plugin.autoLogin); }

  plugin_test::PluginWorld world;
  const bench::ShippedPlugin& plugin;
};

struct Comparison {
  Samples signIn, sameShape, plain;
  // Each round's sign-in less the same round's peer: the machine's drift cancels out.
  Samples excess;
};

Comparison Compare(qrv_test::LocalService& service, const bench::ShippedPlugin& shipped,
                   const bench::PeerRequest& peer, int rounds) {
  SignInWorld world(service, shipped);
  Comparison figures;
  for (int i = 0; i < rounds; ++i) {
    // Alternated, so that drift in the machine's load falls on all three alike.
    const Clock::duration signIn = world.SignIn();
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

Samples Cancellations(qrv_test::LocalService& service, const bench::ShippedPlugin& shipped, int count) {
  SignInWorld world(service, shipped);
  Samples cancel;
  for (int i = 0; i < count; ++i) {
    service.SetFault(R"({"hang":"before_headers"})");
    const auto before = service.UserInfoRequests();
    // Cancelled before it reports: its callback never comes.
    shipped.autoLogin([](SessionRecord*, const char*, void*) {}, nullptr);
    if (!service.WaitForUserInfoRequests(before + 1)) Fail("the hanging request never arrived");
    const auto start = Clock::now();
    shipped.cancel();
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

// The first sign-in's same-work peer (same_work_peer.cpp), loaded as the probe loads it, signing
// in again and again as a plug-in object does: each sign-in reads the remembered values on the
// caller's thread and again on its own, calls the SDK, asks GLib's proxy resolver, makes the GET
// through the share and reads the same fields. Started inside a world, released before it ends.
class SameWorkPeer {
 public:
  SameWorkPeer() {
    const char* path = std::getenv("QRV_SAME_WORK_PEER");
    library_ = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (library_ == nullptr) Fail("QRV_SAME_WORK_PEER does not name the same-work peer");
    start_ = reinterpret_cast<Start>(dlsym(library_, "QrvBenchSameWorkStart"));
    again_ = reinterpret_cast<Again>(dlsym(library_, "QrvBenchSameWorkAgain"));
    release_ = reinterpret_cast<Release>(dlsym(library_, "QrvBenchSameWorkRelease"));
    if (start_ == nullptr || again_ == nullptr || release_ == nullptr) Fail("the same-work peer lacks its entries");
    Awaited first;
    if (start_(&context_, "token-ada", Awaited::Signal, &first) != 1 || !first.Wait()) {
      Fail("the same-work peer's first sign-in failed");
    }
  }
  ~SameWorkPeer() {
    release_();
    dlclose(library_);
  }
  SameWorkPeer(const SameWorkPeer&) = delete;
  SameWorkPeer& operator=(const SameWorkPeer&) = delete;

  bool SignIn(CURLSH* share) {
    Awaited signedIn;
    return again_(&context_, "token-ada", share, Awaited::Signal, &signedIn) == 1 && signedIn.Wait();
  }

 private:
  using Signalled = void (*)(int, void*);
  using Start = int (*)(const HostContext*, const char*, Signalled, void*);
  using Again = int (*)(const HostContext*, const char*, CURLSH*, Signalled, void*);
  using Release = void (*)();

  // One sign-in's signal, waited for within a bound.
  struct Awaited {
    static void Signal(int signedIn, void* data) {
      auto* awaited = static_cast<Awaited*>(data);
      std::lock_guard lock(awaited->mutex);
      awaited->done = true;
      awaited->ok = signedIn == 1;
      awaited->arrived.notify_all();
    }
    bool Wait() {
      std::unique_lock lock(mutex);
      if (!arrived.wait_for(lock, std::chrono::seconds(30), [this] { return done; })) {
        Fail("the same-work peer did not signal within 30 s");
      }
      return ok;
    }
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    bool ok = false;
  };

  HostContext context_ = plugin_test::PluginWorld::Context();
  void* library_ = nullptr;
  Start start_ = nullptr;
  Again again_ = nullptr;
  Release release_ = nullptr;
};

void PrintSystemCalls(const qrv_test::LocalService& service, const bench::ShippedPlugin& shipped,
                      const bench::PeerRequest& peer) {
  constexpr int kSignIns = 20;
  SignInWorld world(service, shipped);
  SameWorkPeer sameWork;
  world.SignIn();  // the first sign-in opens the HTTP session and warms the caches
  const auto signIns = bench::CountSystemCalls([&world] {
    for (int i = 0; i < kSignIns; ++i) world.SignIn();
  });
  const auto sameWorks = bench::CountSystemCalls([&sameWork] {
    for (int i = 0; i < kSignIns; ++i) {
      if (!sameWork.SignIn(nullptr)) Fail("the same-work peer's sign-in failed");
    }
  });
  const auto sameShapes = bench::CountSystemCalls([&] {
    Clock::time_point signalled;
    for (int i = 0; i < kSignIns; ++i) bench::SameShapeSignIn(peer, signalled);
  });
  if (!signIns || !sameWorks || !sameShapes) {
    std::printf("system calls: not counted (strace is missing or cannot attach)\n");
    return;
  }
  const auto perSignIn = [](long calls) { return static_cast<double>(calls) / kSignIns; };
  std::printf("system calls per sign-in, all threads, HTTP (strace, %d sign-ins)\n", kSignIns);
  std::printf("  same-shape peer (thread, GET, JSON, signal): %.1f\n", perSignIn(*sameShapes));
  std::printf("  same-work peer (two reads of the user hive, SDK, proxy lookup, GET, JSON, signal): %.1f\n",
              perSignIn(*sameWorks));
  PrintGoal("QRV_AutoLoginAsync to callback, at most the same-work peer's + 1", perSignIn(*signIns),
            Bound::kAtMost, perSignIn(*sameWorks) + 1);
}

// A peer's sign-in, waited for.
using PeerSignIn = std::function<bool()>;

struct SequentialSide {
  const char* name;
  PeerSignIn signIn;
  double perSecond = 0;
};

// Sign-ins one after another in one process, each waiting for the one before, as sign-ins per
// second; each peer's the same way, all sides in alternating blocks so that the machine's drift
// falls on them alike. Returns ours.
double SequentialRates(const SignInWorld& world, std::vector<SequentialSide>& peers, int signIns) {
  constexpr int kBlocks = 10;
  const int perBlock = signIns / kBlocks;
  Clock::duration ours{0};
  std::vector<Clock::duration> theirs(peers.size(), Clock::duration{0});
  for (int block = 0; block < kBlocks; ++block) {
    const auto start = Clock::now();
    for (int i = 0; i < perBlock; ++i) world.SignIn();
    ours += Clock::now() - start;
    for (std::size_t p = 0; p < peers.size(); ++p) {
      const auto peerStart = Clock::now();
      for (int i = 0; i < perBlock; ++i) {
        if (!peers[p].signIn()) Fail("a sequential peer's sign-in failed");
      }
      theirs[p] += Clock::now() - peerStart;
    }
  }
  const auto perSecond = [&](Clock::duration took) {
    return (perBlock * kBlocks) / std::chrono::duration<double>(took).count();
  };
  for (std::size_t p = 0; p < peers.size(); ++p) peers[p].perSecond = perSecond(theirs[p]);
  return perSecond(ours);
}

PeerSignIn SameShape(const bench::PeerRequest& peer) {
  return [peer] {
    Clock::time_point signalled;
    return bench::SameShapeSignIn(peer, signalled);
  };
}

void PrintSequentialNewConnections(const qrv_test::LocalService& service, const bench::ShippedPlugin& shipped,
                                   int signIns) {
  SignInWorld world(service, shipped);
  std::vector<SequentialSide> peers = {{"same-shape peer", SameShape(PeerOf(service, false))}};
  const double ours = SequentialRates(world, peers, signIns);
  std::printf("sequential sign-ins, one process, HTTP, a new connection for every request, %d each: %.0f per "
              "second; same-shape peer %.0f (%.2f of the peer)\n",
              signIns / 10 * 10, ours, peers[0].perSecond, ours / peers[0].perSecond);
}

CURLSH* KeepingShare() {
  CURLSH* share = curl_share_init();
  for (const curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    curl_share_setopt(share, CURLSHOPT_SHARE, data);
  }
  return share;
}

// Sign-ins in a row where the service keeps its connections open, each peer keeping them as well
// (one curl share for connections, names and TLS sessions, used by one thread at a time), as the
// plug-in's session keeps them. The goal is on the same-work peer, which does per sign-in what the
// plug-in does; the same-shape peer (thread, GET, JSON, signal) is printed beside it.
void PrintSequentialKeptRate(const bench::ShippedPlugin& shipped, int signIns) {
  qrv_test::LocalServiceOptions options;
  options.answersPerConnection = 1000000;  // the most the service takes
  const qrv_test::LocalService kept(options);
  // One share per peer: each keeps its own connection, as the plug-in's session keeps its own.
  CURLSH* share = KeepingShare();
  CURLSH* sameWorkShare = KeepingShare();
  {
    SignInWorld world(kept, shipped);
    SameWorkPeer sameWork;
    bench::PeerRequest peer = PeerOf(kept, false);
    peer.share = share;
    std::vector<SequentialSide> peers = {
        {"same-work peer (two reads of the user hive, SDK, proxy lookup, GET, JSON, signal)",
         [&sameWork, sameWorkShare] { return sameWork.SignIn(sameWorkShare); }},
        {"same-shape peer (thread, GET, JSON, signal)", SameShape(peer)},
    };
    const double ours = SequentialRates(world, peers, signIns);
    std::printf("sequential sign-ins, one process, HTTP, connections kept open, %d each: %.0f per second\n",
                signIns / 10 * 10, ours);
    for (const SequentialSide& side : peers) {
      std::printf("  %s: %.0f per second (%.2f of the peer)\n", side.name, side.perSecond, ours / side.perSecond);
    }
    PrintGoal("against the same-work peer, connections kept", ours / peers[0].perSecond, Bound::kAtLeast, 0.85);
  }
  curl_share_cleanup(sameWorkShare);
  curl_share_cleanup(share);
}

void PrintMemory(const qrv_test::LocalService& service, const bench::ShippedPlugin& shipped, int signIns) {
  SignInWorld world(service, shipped);
  for (int i = 0; i < signIns / 10; ++i) world.SignIn();
  const long early = ResidentKilobytes();
  for (int i = signIns / 10; i < signIns; ++i) world.SignIn();
  const long late = ResidentKilobytes();
  std::printf("resident memory over %d sign-ins: %ld kB after %d, %ld kB after all (%+ld kB)\n",
              signIns, early, signIns / 10, late, late - early);
}

}  // namespace

int main() {
  PrintPinning("auto_login_bench");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const bench::ShippedPlugin shipped;
  qrv_test::LocalService https = NewConnectionsService(true);
  qrv_test::LocalService http = NewConnectionsService(false);
  // The plug-in trusts the test CA as a host's users trust their own: through the system setting.
  ::setenv("SSL_CERT_FILE", https.caCertPath().c_str(), 1);
  const int rounds = Rounds("QRV_BENCH_ROUNDS", 300);

  Comparison overHttps = Compare(https, shipped, PeerOf(https, true), rounds);
  Comparison overHttp = Compare(http, shipped, PeerOf(http, false), rounds);
  Samples cancel = Cancellations(http, shipped, Rounds("QRV_BENCH_CANCELS", 200));

  PrintComparison("automatic sign-in over HTTPS, loopback, a new connection for every request",
                  overHttps);
  PrintGoal("ratio of medians", overHttps.signIn.Median() / overHttps.sameShape.Median(), Bound::kAtMost, 1.15);
  PrintComparison("automatic sign-in over HTTP, loopback, a new connection for every request",
                  overHttp);
  PrintGoal("above the same-shape peer, between medians",
            overHttp.signIn.Median() - overHttp.sameShape.Median(), Bound::kAtMost, 150, " us");
  std::printf("cancellation during a request that hangs before its headers\n");
  PrintRow("QRV_CancelAutoLogin", cancel);
  PrintGoal("p99", cancel.Percentile(99) / 1000.0, Bound::kAtMost, 1, " ms");
  PrintSystemCalls(http, shipped, PeerOf(http, false));
  const int sequential = Rounds("QRV_BENCH_SEQUENTIAL_SIGN_INS", 2000);
  PrintSequentialNewConnections(http, shipped, sequential);
  PrintSequentialKeptRate(shipped, sequential);
  PrintMemory(http, shipped, Rounds("QRV_BENCH_MEMORY_SIGN_INS", 10000));
  curl_global_cleanup();
  return 0;
}
