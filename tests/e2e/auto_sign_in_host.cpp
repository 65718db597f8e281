// A host in a process of its own that signs in automatically once, for the tests that need the
// plug-in's network fresh (GLib's resolver reads the desktop once per process): it loads the
// plug-in from the path in QRV_PLUGIN_PATH, initialises it as the test world's host, starts the
// automatic sign-in and prints what the callback got, "session EMAIL USERID" or "error TEXT".
// Ends 0 once the callback came, 1 when the sign-in did not start or no callback came within
// 60 s, 100 and more when it could not get that far. With "cancel-on-usr1" it cancels the sign-in
// when SIGUSR1 comes, and first prints how long the cancellation took: "cancelled in N ms".
// With "with-gio" it loads GIO before the plug-in, as a GTK host has it from its start. With
// "init-twice" it initialises, releases at once and initialises again before it signs in. With
// "init-only" it initialises and releases at once, signs in not, and prints what the process
// holds then: "gio not loaded" or "gio proxy modules N" (GIO's proxy resolvers mapped), and
// "other threads N" (those neither the main one nor GLib's own).
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "quorvault/login_plugin.h"

namespace {

struct Outcome {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  std::string line;
  int wake = -1;  // written once the callback came
};

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

void OnAutoLogin(SessionRecord* session, const char* error, void* userData) {
  auto* outcome = static_cast<Outcome*>(userData);
  std::lock_guard lock(outcome->mutex);
  outcome->line = session != nullptr ? "session " + Narrow(session->email) + " " + Narrow(session->userId)
                                     : std::string("error ") + (error != nullptr ? error : "(null)");
  outcome->done = true;
  outcome->arrived.notify_all();
  if (outcome->wake >= 0) [[maybe_unused]] auto written = ::write(outcome->wake, "x", 1);
}

// Waits for the callback or SIGUSR1, at most 60 s; cancels on the signal.
void CancelOnSignal(int signals, int callbackCame, int (*cancel)()) {
  pollfd fds[2] = {{signals, POLLIN, 0}, {callbackCame, POLLIN, 0}};
  if (::poll(fds, 2, 60000) <= 0 || (fds[0].revents & POLLIN) == 0) return;
  const auto start = std::chrono::steady_clock::now();
  cancel();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("cancelled in %lld ms\n", static_cast<long long>(took.count()));
}

bool Asked(int argc, char** argv, const char* option) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], option) == 0) return true;
  }
  return false;
}

int MappedProxyModules() {
  int count = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.find("/gio/modules/") != std::string::npos && name.find("proxy") != std::string::npos) {
          ++*static_cast<int*>(data);
        }
        return 0;
      },
      &count);
  return count;
}

// Read from /proc, which takes none of the loader's locks, so a thread still loading a module
// cannot hold the count back until it is done.
int OtherThreads() {
  int count = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  while (dirent* task = tasks != nullptr ? ::readdir(tasks) : nullptr) {
    if (task->d_name[0] == '.' || std::atoi(task->d_name) == ::getpid()) continue;
    char name[64] = {};
    if (FILE* comm = std::fopen((std::string("/proc/self/task/") + task->d_name + "/comm").c_str(), "r")) {
      if (std::fgets(name, sizeof name, comm) == nullptr) name[0] = '\0';
      std::fclose(comm);
    }
    const std::string thread = std::string(name).substr(0, std::strcspn(name, "\n"));
    if (thread != "gmain" && thread != "gdbus" && thread != "dconf worker" && thread.rfind("pool", 0) != 0) ++count;
  }
  if (tasks != nullptr) ::closedir(tasks);
  return count;
}

void PrintWhatTheProcessHolds() {
  const int threads = OtherThreads();
  if (::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_NOLOAD) == nullptr) {
    std::printf("gio not loaded\n");
  } else {
    std::printf("gio proxy modules %d\n", MappedProxyModules());
  }
  std::printf("other threads %d\n", threads);
}

}  // namespace

int main(int argc, char** argv) {
  const bool cancelOnSignal = Asked(argc, argv, "cancel-on-usr1");
  if (Asked(argc, argv, "with-gio") && ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_GLOBAL) == nullptr) return 106;
  // Blocked before the plug-in makes its threads, so that the signal waits for the descriptor.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  if (cancelOnSignal && ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr) != 0) return 104;
  const int signals = cancelOnSignal ? ::signalfd(-1, &usr1, SFD_CLOEXEC) : -1;
  int callbackCame[2] = {-1, -1};
  if (cancelOnSignal && (signals < 0 || ::pipe(callbackCame) != 0)) return 105;
  const char* path = std::getenv("QRV_PLUGIN_PATH");
  void* plugin = path != nullptr ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (plugin == nullptr) return 100;
  const auto init = reinterpret_cast<decltype(&QRV_InitLoginDLL)>(::dlsym(plugin, "QRV_InitLoginDLL"));
  const auto start = reinterpret_cast<decltype(&QRV_AutoLoginAsync)>(::dlsym(plugin, "QRV_AutoLoginAsync"));
  const auto release = reinterpret_cast<decltype(&QRV_ReleaseLoginDLL)>(::dlsym(plugin, "QRV_ReleaseLoginDLL"));
  const auto cancel = reinterpret_cast<decltype(&QRV_CancelAutoLogin)>(::dlsym(plugin, "QRV_CancelAutoLogin"));
  if (init == nullptr || start == nullptr || release == nullptr || cancel == nullptr) return 101;
  HostContext context{L"Brennick Lectern", "12.1", "al-7", "HKEY_CURRENT_USER\\Software\\Brennick\\Lectern 12.1"};
  if (init(&context) != 1) return 102;
  if (Asked(argc, argv, "init-only")) {
    release();
    PrintWhatTheProcessHolds();
    return 0;
  }
  if (Asked(argc, argv, "init-twice")) {
    release();
    if (init(&context) != 1) return 103;
  }
  Outcome outcome;
  outcome.wake = callbackCame[1];
  bool arrived = false;
  if (start(OnAutoLogin, &outcome) == 1) {
    if (cancelOnSignal) CancelOnSignal(signals, callbackCame[0], cancel);
    std::unique_lock lock(outcome.mutex);
    arrived = outcome.arrived.wait_for(lock, std::chrono::seconds(60), [&] { return outcome.done; });
  }
  if (arrived) std::printf("%s\n", outcome.line.c_str());
  std::fflush(stdout);
  release();
  return arrived ? 0 : 1;
}
