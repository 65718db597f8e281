// The automatic sign-in against a plain libcurl GET of the same URL with the same headers on a
// new connection, and the time QRV_CancelAutoLogin takes during a hanging request.
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdlib.h>
#include <string>

#include "bench/bench_stats.h"
#include "quorvault/login_plugin.h"
#include "tests/plugin/plugin_world.h"
#include "tools/qrv-service/launcher/local_service.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Signal {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  bool ok = false;
};

void OnReport(SessionRecord* session, const char*, void* userData) {
  auto* signal = static_cast<Signal*>(userData);
  std::lock_guard lock(signal->mutex);
  signal->done = true;
  signal->ok = session != nullptr;
  signal->arrived.notify_all();
}

bool WaitFor(Signal& signal) {
  std::unique_lock lock(signal.mutex);
  return signal.arrived.wait_for(lock, std::chrono::seconds(30), [&] { return signal.done; });
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The peer: one GET on a fresh handle, so a new connection each time, as the plug-in makes.
bool PlainGet(const std::string& url) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-type: application/json");
  headers = curl_slist_append(headers, "X-quorvault-UA:al(al-7);av(12.1);an(Brennick Lectern);cv(1.0.0.0)");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result == CURLE_OK && status == 200;
}

int Rounds(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  qrv_test::LocalService service;
  plugin_test::PluginWorld world;
  ::unsetenv("QRVSDK_JOURNAL");  // the journal is a test seam, not part of the product's cost
  world.WriteSdkConfig(plugin_test::SdkConfig(service.baseUrl(), service.baseUrl()));
  CQuorvaultLoginPlugin& plugin = world.Plugin();
  plugin.SaveRememberedEmail(L"ada@example.test");
  plugin.SaveRememberedToken(L"token-ada");
  const std::string url = service.userInfoUrl() + "?access-token=token-ada";

  const int rounds = Rounds("QRV_BENCH_ROUNDS", 300);
  Samples signIn, peer;
  for (int i = 0; i < rounds; ++i) {
    // Alternate the two so that drift in the machine's load falls on both alike.
    Signal signal;
    const auto start = Clock::now();
    QRV_AutoLoginAsync(OnReport, &signal);
    if (!WaitFor(signal) || !signal.ok) {
      std::fprintf(stderr, "automatic sign-in failed\n");
      return 1;
    }
    signIn.Add(Clock::now() - start);
    QRV_CancelAutoLogin();

    const auto peerStart = Clock::now();
    if (!PlainGet(url)) {
      std::fprintf(stderr, "plain GET failed\n");
      return 1;
    }
    peer.Add(Clock::now() - peerStart);
  }

  Samples cancel;
  const int cancels = Rounds("QRV_BENCH_CANCELS", 200);
  for (int i = 0; i < cancels; ++i) {
    service.SetFault(R"({"hang":"before_headers"})");
    const auto before = service.UserInfoRequests();
    Signal signal;
    QRV_AutoLoginAsync(OnReport, &signal);
    if (!service.WaitForUserInfoRequests(before + 1)) {
      std::fprintf(stderr, "the hanging request never arrived\n");
      return 1;
    }
    const auto start = Clock::now();
    QRV_CancelAutoLogin();
    cancel.Add(Clock::now() - start);
  }
  service.Reset();

  std::printf("automatic sign-in against a plain libcurl GET (loopback, new connection each)\n");
  PrintRow("QRV_AutoLoginAsync to callback", signIn);
  PrintRow("plain libcurl GET, same URL and headers", peer);
  std::printf("  ratio of medians: %.2f (goal: at most 1.25)\n", signIn.Median() / peer.Median());
  std::printf("cancellation during a request that hangs before its headers\n");
  PrintRow("QRV_CancelAutoLogin", cancel);
  std::printf("  p99: %.2f ms (goal: under 1 ms)\n", cancel.Percentile(99) / 1000.0);
  curl_global_cleanup();
  return 0;
}
