// A host in a process of its own that signs in automatically once, for the tests that need the
// plug-in's network fresh (GLib's resolver reads the desktop once per process): it loads the
// plug-in from the path in QRV_PLUGIN_PATH, initialises it as the test world's host, starts the
// automatic sign-in and prints what the callback got, "session EMAIL USERID" or "error TEXT".
// Ends 0 once the callback came, 1 when the sign-in did not start or no callback came within
// 60 s, 100 and more when it could not get that far.
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "quorvault/login_plugin.h"

namespace {

struct Outcome {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  std::string line;
};

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

void OnAutoLogin(SessionRecord* session, const char* error, void* userData) {
  auto* outcome = static_cast<Outcome*>(userData);
  std::lock_guard lock(outcome->mutex);
  outcome->line = session != nullptr ? "session " + Narrow(session->email) + " " + Narrow(session->userId)
                                     : std::string("error ") + (error != nullptr ? error : "(null)");
  outcome->done = true;
  outcome->arrived.notify_all();
}

}  // namespace

int main() {
  const char* path = std::getenv("QRV_PLUGIN_PATH");
  void* plugin = path != nullptr ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (plugin == nullptr) return 100;
  const auto init = reinterpret_cast<decltype(&QRV_InitLoginDLL)>(::dlsym(plugin, "QRV_InitLoginDLL"));
  const auto start = reinterpret_cast<decltype(&QRV_AutoLoginAsync)>(::dlsym(plugin, "QRV_AutoLoginAsync"));
  const auto release = reinterpret_cast<decltype(&QRV_ReleaseLoginDLL)>(::dlsym(plugin, "QRV_ReleaseLoginDLL"));
  if (init == nullptr || start == nullptr || release == nullptr) return 101;
  HostContext context{L"Brennick Lectern", "12.1", "al-7", "HKEY_CURRENT_USER\\Software\\Brennick\\Lectern 12.1"};
  if (init(&context) != 1) return 102;
  Outcome outcome;
  bool arrived = false;
  if (start(OnAutoLogin, &outcome) == 1) {
    std::unique_lock lock(outcome.mutex);
    arrived = outcome.arrived.wait_for(lock, std::chrono::seconds(60), [&] { return outcome.done; });
  }
  if (arrived) std::printf("%s\n", outcome.line.c_str());
  std::fflush(stdout);
  release();
  return arrived ? 0 : 1;
}
