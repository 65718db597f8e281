// What a host meets once per start: in a fresh process each round, the shipped plug-in loaded
// with dlopen, initialised and signed in automatically once, to its callback, against a peer of
// the same shape (libcurl and libjson-c loaded, a new thread, the same GET, the same fields, a
// signal); over HTTP and over HTTPS, the rounds alternating. Then the peak resident size of each
// such process, everything released. Beside them, the plug-in in a host that has GIO loaded, as
// every GTK host has, and the cost of the proxy lookup the first request makes in either host.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "bench/bench_stats.h"
#include "bench/fresh_process.h"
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

struct Sides {
  Samples pluginLoad, peerLoad, pluginSignIn, peerSignIn, pluginPeak, peerPeak;
  Samples pluginWithGioSignIn, pluginWithGioResolverOff, resolverWithGio, resolverWithoutGlib;
  int pluginObjects = 0;
  int peerObjects = 0;
};

Sides Measure(bool tls, const std::string& probe, const std::string& plugin) {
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

  Sides sides;
  // Round 0 is a warm-up: it brings the files into the page cache.
  for (int i = 0; i <= Rounds(); ++i) {
    const Start ours = StartInFreshProcess({probe, "plugin", plugin});
    const Start theirs = StartInFreshProcess({probe, "peer", url, caFile});
    const Start oursWithGio = StartInFreshProcess({probe, "plugin", plugin, "with-gio"});
    // GLib's own switch to its resolver that answers "direct" at once: the same host, the same
    // plug-in, without the lookup's cost.
    ::setenv("GIO_USE_PROXY_RESOLVER", "dummy", 1);
    const Start oursResolverOff = StartInFreshProcess({probe, "plugin", plugin, "with-gio"});
    ::unsetenv("GIO_USE_PROXY_RESOLVER");
    const Start resolverWithGio = StartInFreshProcess({probe, "resolver", url, "with-gio"});
    const Start resolverAlone = StartInFreshProcess({probe, "resolver", url});
    if (i == 0) continue;
    sides.pluginWithGioSignIn.Add(oursWithGio.signIn);
    sides.pluginWithGioResolverOff.Add(oursResolverOff.signIn);
    sides.resolverWithGio.Add(resolverWithGio.load + resolverWithGio.signIn);
    sides.resolverWithoutGlib.Add(resolverAlone.load + resolverAlone.signIn);
    sides.pluginLoad.Add(ours.load);
    sides.peerLoad.Add(theirs.load);
    sides.pluginSignIn.Add(ours.signIn);
    sides.peerSignIn.Add(theirs.signIn);
    sides.pluginPeak.AddValue(static_cast<double>(ours.peakKilobytes));
    sides.peerPeak.AddValue(static_cast<double>(theirs.peakKilobytes));
    sides.pluginObjects = ours.objects;
    sides.peerObjects = theirs.objects;
  }
  ::unsetenv("SSL_CERT_FILE");
  return sides;
}

void Print(const char* protocol, Sides& sides, double goal) {
  std::printf("a fresh process, over %s, loopback (median of %zu, one warm-up)\n", protocol,
              sides.pluginLoad.Count());
  PrintRow("plug-in: dlopen", sides.pluginLoad);
  PrintRow("peer: dlopen libcurl and libjson-c", sides.peerLoad);
  PrintRow("plug-in: init + first sign-in to the callback", sides.pluginSignIn);
  PrintRow("peer: thread, GET, JSON, signal", sides.peerSignIn);
  std::printf("  objects mapped at the callback: plug-in %d, peer %d\n", sides.pluginObjects, sides.peerObjects);
  PrintGoal("ratio of medians, init + first sign-in", sides.pluginSignIn.Median() / sides.peerSignIn.Median(),
            Bound::kAtMost, goal);
  // No proxy is configured: the lookup answers direct, and what it costs is all it adds.
  PrintRow("host with GIO loaded: init + first sign-in", sides.pluginWithGioSignIn);
  PrintRow("the same, GLib's proxy resolver switched off", sides.pluginWithGioResolverOff);
  PrintGoal("ratio of medians, host with GIO loaded, with the desktop's proxy lookup",
            sides.pluginWithGioSignIn.Median() / sides.pluginWithGioResolverOff.Median(), Bound::kAtMost, 1.02);
  std::printf("  the proxy lookup alone, in a fresh process (the plug-in makes it once per process)\n");
  PrintRow("host with GIO loaded: resolver made, one lookup", sides.resolverWithGio);
  PrintRow("host without GLib: GIO loaded, resolver, lookup", sides.resolverWithoutGlib);
}

}  // namespace

int main() {
  PrintPinning("first_sign_in_bench");
  const char* probe = std::getenv("QRV_FIRST_SIGN_IN_PROBE");
  const char* plugin = std::getenv("QRV_PLUGIN_PATH");
  if (probe == nullptr || plugin == nullptr) {
    Fail("QRV_FIRST_SIGN_IN_PROBE and QRV_PLUGIN_PATH name the helper and the plug-in");
  }
  Sides http = Measure(false, probe, plugin);
  Sides https = Measure(true, probe, plugin);
  Print("HTTP", http, 1.5);
  Print("HTTPS", https, 1.05);
  std::printf("peak resident size of the process, everything released (HTTP)\n");
  std::printf("  plug-in (load, init, one sign-in, release): %.0f kB; peer (one GET): %.0f kB\n",
              http.pluginPeak.Median(), http.peerPeak.Median());
  PrintGoal("ratio of medians", http.pluginPeak.Median() / http.peerPeak.Median(), Bound::kAtMost, 1.3);
  return 0;
}
