// What a host meets once per start: in a fresh process each round, the shipped plug-in loaded
// with dlopen, initialised and signed in automatically once, to its callback, against two peers:
// the same-work peer, which does the plug-in's work by hand with the plug-in's libraries (the two
// hive reads with SQLite, the SDK loaded and called, the same GET and JSON fields on a thread, a
// signal), and the bare peer of the same shape alone (libcurl and libjson-c loaded, a new thread,
// the same GET, the same fields, a signal); over HTTP and over HTTPS, the rounds alternating.
// Then the system calls of such a sign-in on each side, and the peak resident size of each such
// process, everything released. Beside them, the plug-in in a host that has GIO loaded, as every
// GTK host has, signing in at once after its start and 20 ms after it, and the cost of the proxy
// lookup the first request makes in either host.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/fresh_process.h"
#include "bench/syscall_count.h"
#include "tests/plugin/plugin_world.h"
#include "tools/qrv-service/launcher/local_service.h"

namespace {

struct Start {
  std::chrono::nanoseconds load{0};
  std::chrono::nanoseconds signIn{0};  // from the load to the callback, or to the peer's signal
  long peakKilobytes = 0;
  int objects = 0;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

Start StartInFreshProcess(const std::vector<std::string>& arguments) {
  const std::optional<std::string> output = bench::OutputOfFreshProcess(arguments);
  if (!output) Fail(arguments[1] + ": the fresh process failed");
  Start start;
  long long loadNs = 0;
  long long signInNs = 0;
  std::istringstream figures(*output);
  if (!(figures >> loadNs >> signInNs >> start.peakKilobytes >> start.objects)) Fail(arguments[1] + ": no figures");
  start.load = std::chrono::nanoseconds(loadNs);
  start.signIn = std::chrono::nanoseconds(signInNs);
  return start;
}

int Rounds() {
  const char* value = std::getenv("QRV_BENCH_STARTS");
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 21;
}

struct Side {
  Samples load, signIn, peak;
  int objects = 0;
  std::optional<double> systemCalls;  // per sign-in, the median of a few traced processes

  void Add(const Start& start) {
    load.Add(start.load);
    signIn.Add(start.signIn);
    peak.AddValue(static_cast<double>(start.peakKilobytes));
    objects = start.objects;
  }
};

struct Sides {
  Side plugin, sameWork, peer;
  Samples pluginWithGioSignIn, pluginWithGioResolverOff, resolverWithGio, resolverWithoutGlib;
  Samples pluginWithGioStartedAhead, pluginWithGioStartedAheadResolverOff;
};

constexpr int kTracedProcesses = 5;

// The system calls of the marked stretch (the load to the signal) of a few fresh processes, all
// their threads, traced from the start; none when strace is missing or cannot trace.
std::optional<double> SystemCallsPerSignIn(const std::vector<std::string>& arguments) {
  const std::filesystem::path trace =
      std::filesystem::temp_directory_path() / ("qrv-first-sign-in-trace-" + std::to_string(::getpid()));
  Samples calls;
  for (int i = 0; i < kTracedProcesses; ++i) {
    std::vector<std::string> traced = {"strace", "-f", "-qq", "-o", trace.string()};
    traced.insert(traced.end(), arguments.begin(), arguments.end());
    const bool ran = bench::OutputOfFreshProcess(traced).has_value();
    const long counted = ran ? bench::CallsBetweenMarks(trace) : -1;
    std::error_code ignored;
    // QRV_BENCH_TRACE=PREFIX keeps each side's last trace as PREFIX.first-sign-in.<side>.
    if (const char* kept = std::getenv("QRV_BENCH_TRACE"); kept != nullptr && *kept != '\0') {
      std::filesystem::rename(trace, std::string(kept) + ".first-sign-in." + arguments[1], ignored);
    }
    std::filesystem::remove(trace, ignored);
    if (counted < 0) return std::nullopt;
    calls.AddValue(static_cast<double>(counted));
  }
  return calls.Median();
}

Sides Measure(bool tls, const std::string& probe, const std::string& plugin, const std::string& sameWork) {
  qrv_test::LocalServiceOptions options;
  options.tls = tls;
  qrv_test::LocalService service(options);
  plugin_test::PluginWorld world;
  ::unsetenv("QRVSDK_JOURNAL");  // the journal is a test seam, not part of the product's cost
  world.WriteSdkConfig(plugin_test::SdkConfig(service.baseUrl(), service.baseUrl()));
  world.Plugin().SaveRememberedEmail(L"ada@example.test");
  world.Plugin().SaveRememberedToken(L"token-ada");
  // The plug-in trusts the test CA as a host's users trust their own: through the system setting.
  if (tls) ::setenv("SSL_CERT_FILE", service.caCertPath().c_str(), 1);
  const std::string url = service.userInfoUrl() + "?access-token=token-ada";
  const std::string caFile = tls ? service.caCertPath().string() : "-";

  const std::vector<std::string> ours = {probe, "plugin", plugin};
  const std::vector<std::string> sameWorks = {probe, "same-work", sameWork, "token-ada"};
  const std::vector<std::string> theirs = {probe, "peer", url, caFile};
  const std::vector<std::string> oursWithGio = {probe, "plugin", plugin, "with-gio"};
  const std::vector<std::string> oursWithGioStartedAhead = {probe, "plugin", plugin, "started-ahead", "with-gio"};
  const std::vector<std::string> lookupWithGio = {probe, "resolver", url, "with-gio"};
  const std::vector<std::string> lookupAlone = {probe, "resolver", url};
  Sides sides;
  // Round 0 is a warm-up: it brings the files into the page cache.
  for (int i = 0; i <= Rounds(); ++i) {
    const Start plugin = StartInFreshProcess(ours);
    const Start same = StartInFreshProcess(sameWorks);
    const Start bare = StartInFreshProcess(theirs);
    const Start withGio = StartInFreshProcess(oursWithGio);
    // GLib's own switch to its resolver that answers "direct" at once: the same host, the same
    // plug-in, without the lookup's cost.
    const Start startedAhead = StartInFreshProcess(oursWithGioStartedAhead);
    ::setenv("GIO_USE_PROXY_RESOLVER", "dummy", 1);
    const Start resolverOff = StartInFreshProcess(oursWithGio);
    const Start startedAheadResolverOff = StartInFreshProcess(oursWithGioStartedAhead);
    ::unsetenv("GIO_USE_PROXY_RESOLVER");
    const Start resolverWithGio = StartInFreshProcess(lookupWithGio);
    const Start resolverAlone = StartInFreshProcess(lookupAlone);
    if (i == 0) continue;
    sides.pluginWithGioSignIn.Add(withGio.signIn);
    sides.pluginWithGioResolverOff.Add(resolverOff.signIn);
    sides.pluginWithGioStartedAhead.Add(startedAhead.signIn);
    sides.pluginWithGioStartedAheadResolverOff.Add(startedAheadResolverOff.signIn);
    sides.resolverWithGio.Add(resolverWithGio.load + resolverWithGio.signIn);
    sides.resolverWithoutGlib.Add(resolverAlone.load + resolverAlone.signIn);
    sides.plugin.Add(plugin);
    sides.sameWork.Add(same);
    sides.peer.Add(bare);
  }
  sides.plugin.systemCalls = SystemCallsPerSignIn(ours);
  sides.sameWork.systemCalls = SystemCallsPerSignIn(sameWorks);
  sides.peer.systemCalls = SystemCallsPerSignIn(theirs);
  ::unsetenv("SSL_CERT_FILE");
  return sides;
}

void Print(const char* protocol, Sides& sides) {
  std::printf("a fresh process, over %s, loopback (median of %zu, one warm-up)\n", protocol,
              sides.plugin.load.Count());
  PrintRow("plug-in: dlopen", sides.plugin.load);
  PrintRow("same-work peer: dlopen", sides.sameWork.load);
  PrintRow("bare peer: dlopen libcurl and libjson-c", sides.peer.load);
  PrintRow("plug-in: init + first sign-in to the callback", sides.plugin.signIn);
  PrintRow("same-work peer: hives, SDK, GET, JSON, signal", sides.sameWork.signIn);
  PrintRow("bare peer: thread, GET, JSON, signal", sides.peer.signIn);
  std::printf("  objects mapped at the callback: plug-in %d, same-work peer %d, bare peer %d\n",
              sides.plugin.objects, sides.sameWork.objects, sides.peer.objects);
  std::printf("  hive reads, plug-in and same-work peer alike: the machine hive once (the SDK's folder), the user\n"
              "  hive twice (e-mail and token at the start and again on the sign-in's thread); bare peer none\n");
  const double ours = sides.plugin.signIn.Median();
  std::printf("  ratio of medians to the bare peer, init + first sign-in: %.2f\n", ours / sides.peer.signIn.Median());
  PrintGoal("ratio of medians to the same-work peer, init + first sign-in", ours / sides.sameWork.signIn.Median(),
            Bound::kAtMost, 1.10);
  // No proxy is configured: the lookup answers direct, and what it costs is all it adds.
  PrintRow("host with GIO loaded: init + first sign-in", sides.pluginWithGioSignIn);
  PrintRow("the same, GLib's proxy resolver switched off", sides.pluginWithGioResolverOff);
  PrintGoal("ratio of medians, host with GIO loaded, with the desktop's proxy lookup",
            sides.pluginWithGioSignIn.Median() / sides.pluginWithGioResolverOff.Median(), Bound::kAtMost, 1.02);
  std::printf("  a host without GLib, whose first request loads GIO: the lookup costs it %.1f us of its %.1f us\n",
              sides.resolverWithoutGlib.Median(), sides.plugin.signIn.Median());
  // The plug-in makes the resolver at its start, on a thread of its own: a host that signs in a
  // while after its start finds it made.
  PrintRow("host with GIO loaded, started 20 ms ahead: sign-in", sides.pluginWithGioStartedAhead);
  PrintRow("the same, GLib's proxy resolver switched off", sides.pluginWithGioStartedAheadResolverOff);
  std::printf("  ratio of medians, host with GIO loaded, started 20 ms ahead: %.2f\n",
              sides.pluginWithGioStartedAhead.Median() / sides.pluginWithGioStartedAheadResolverOff.Median());
  std::printf("  the proxy lookup alone, in a fresh process (the plug-in makes it once per process)\n");
  PrintRow("host with GIO loaded: resolver made, one lookup", sides.resolverWithGio);
  PrintRow("host without GLib: GIO loaded, resolver, lookup", sides.resolverWithoutGlib);
  if (!sides.plugin.systemCalls || !sides.sameWork.systemCalls || !sides.peer.systemCalls) {
    std::printf("  system calls: not counted (strace is missing or cannot trace)\n");
    return;
  }
  std::printf("  system calls, load to signal, all threads (strace, median of %d): same-work peer %.0f, bare peer %.0f\n",
              kTracedProcesses, *sides.sameWork.systemCalls, *sides.peer.systemCalls);
  PrintGoal("system calls, plug-in", *sides.plugin.systemCalls, Bound::kAtMost, *sides.sameWork.systemCalls + 1);
}

}  // namespace

int main() {
  PrintPinning("first_sign_in_bench");
  const char* probe = std::getenv("QRV_FIRST_SIGN_IN_PROBE");
  const char* plugin = std::getenv("QRV_PLUGIN_PATH");
  const char* sameWork = std::getenv("QRV_SAME_WORK_PEER");
  if (probe == nullptr || plugin == nullptr || sameWork == nullptr) {
    Fail("QRV_FIRST_SIGN_IN_PROBE, QRV_PLUGIN_PATH and QRV_SAME_WORK_PEER name the helper, the plug-in and the peer");
  }
  Sides http = Measure(false, probe, plugin, sameWork);
  Sides https = Measure(true, probe, plugin, sameWork);
  Print("HTTP", http);
  Print("HTTPS", https);
  std::printf("peak resident size of the process, everything released (HTTP)\n");
  std::printf("  plug-in (load, init, one sign-in, release): %.0f kB; same-work peer: %.0f kB; bare peer (one GET): %.0f kB\n",
              http.plugin.peak.Median(), http.sameWork.peak.Median(), http.peer.peak.Median());
  PrintGoal("ratio of medians to the bare peer", http.plugin.peak.Median() / http.peer.peak.Median(), Bound::kAtMost,
            1.3);
  return 0;
}
