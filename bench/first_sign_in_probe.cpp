// One fresh process of the first-sign-in benchmark. With "plugin LIBRARY" it loads the shipped
// plug-in as a host does, initialises it, signs in automatically once and releases it; with
// "same-work LIBRARY TOKEN" it loads the same-work peer (same_work_peer.cpp) and does the same
// with it; with "peer URL CAFILE|-" it does what a host would write in its place, of the same
// shape and nothing else: it loads libcurl and libjson-c, makes the same GET with the same headers
// on a new thread, reads the same fields and signals the waiting thread. Each prints one line: the
// nanoseconds of the load and of the rest to the signal, the peak resident kilobytes once all is
// released, and the objects mapped. The stretch from the load to the signal is marked for a
// system call trace. Linked with the C++ runtime inside, so the process starts with the C library
// alone.
// "with-gio" after any mode loads GIO first, untimed, as a GTK host has it at its start. With
// "resolver URL" it times what the plug-in's first request adds for its proxy: GIO loaded (when
// the host has it not), GLib's default proxy resolver made, and one lookup of the URL. With
// "started-ahead" after "plugin LIBRARY" the host initialises the plug-in 20 ms before it signs in,
// as a host that shows its window first does, and the sign-in is timed from QRV_AutoLoginAsync.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "bench/syscall_marks.h"
#include "quorvault/login_plugin.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Signal {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  bool ok = false;
  Clock::time_point at;

  void Set(bool signedIn) {
    std::lock_guard lock(mutex);
    at = Clock::now();
    done = true;
    ok = signedIn;
    arrived.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(30), [this] { return done; }) && ok;
  }
};

int MappedObjects() {
  int count = 0;
  dl_iterate_phdr([](dl_phdr_info*, size_t, void* data) { return ++*static_cast<int*>(data), 0; }, &count);
  return count;
}

template <typename Function>
bool Find(void* library, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(dlsym(library, name));
  return slot != nullptr;
}

// The process's peak resident kilobytes. Not getrusage's: its maximum survives exec, so a process
// spawned by a large parent would report the parent's.
long PeakResidentKilobytes() {
  FILE* status = std::fopen("/proc/self/status", "r");
  long peak = -1;
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::strtol(line + 6, nullptr, 10);
  }
  if (status != nullptr) std::fclose(status);
  return peak;
}

const HostContext kContext{L"Brennick Lectern", "12.1", "al-7", "HKEY_CURRENT_USER\\Software\\Brennick\\Lectern 12.1"};

void SignalFromCallback(int signedIn, void* data) { static_cast<Signal*>(data)->Set(signedIn != 0); }

int Report(Clock::time_point start, Clock::time_point loaded, Clock::time_point signalled, int objects) {
  const auto ns = [](Clock::duration d) { return static_cast<long long>(std::chrono::nanoseconds(d).count()); };
  std::printf("%lld %lld %ld %d\n", ns(loaded - start), ns(signalled - loaded), PeakResidentKilobytes(), objects);
  return 0;
}

// A GTK host has GIO loaded from its start, its symbols global.
bool LoadGioAsAHostHasIt() { return dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_GLOBAL) != nullptr; }

int Resolver(const char* url) {
  const auto start = Clock::now();
  void* gio = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  const auto loaded = Clock::now();
  void* (*defaultResolver)() = nullptr;
  char** (*lookup)(void*, const char*, void*, void**) = nullptr;
  void (*freeList)(char**) = nullptr;
  if (gio == nullptr || !Find(gio, "g_proxy_resolver_get_default", defaultResolver) ||
      !Find(gio, "g_proxy_resolver_lookup", lookup) || !Find(gio, "g_strfreev", freeList)) {
    std::fprintf(stderr, "cannot load GIO: %s\n", dlerror());
    return 1;
  }
  char** proxies = lookup(defaultResolver(), url, nullptr, nullptr);
  const auto answered = Clock::now();
  if (proxies == nullptr) {
    std::fprintf(stderr, "the resolver gave no answer\n");
    return 1;
  }
  freeList(proxies);
  return Report(start, loaded, answered, MappedObjects());
}

constexpr auto kStartedAhead = std::chrono::milliseconds(20);

int Plugin(const char* path, bool startedAhead) {
  const auto start = Clock::now();
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  const auto loaded = Clock::now();
  bench::MarkTrace(bench::kCountBegin);
  decltype(&QRV_InitLoginDLL) init = nullptr;
  decltype(&QRV_AutoLoginAsync) autoLogin = nullptr;
  decltype(&QRV_ReleaseLoginDLL) release = nullptr;
  if (library == nullptr || !Find(library, "QRV_InitLoginDLL", init) ||
      !Find(library, "QRV_AutoLoginAsync", autoLogin) || !Find(library, "QRV_ReleaseLoginDLL", release)) {
    std::fprintf(stderr, "cannot load the plug-in: %s\n", dlerror());
    return 1;
  }
  HostContext context = kContext;
  Signal signal;
  const bool initialised = init(&context) == 1;
  if (startedAhead) std::this_thread::sleep_for(kStartedAhead);
  const auto signInCalled = Clock::now();
  if (!initialised ||
      autoLogin([](SessionRecord* session, const char*, void* data) { static_cast<Signal*>(data)->Set(session != nullptr); },
                &signal) != 1 ||
      !signal.Wait()) {
    std::fprintf(stderr, "the plug-in's first sign-in failed\n");
    return 1;
  }
  bench::MarkTrace(bench::kCountEnd);
  const int objects = MappedObjects();
  release();
  dlclose(library);
  // Started ahead, the figure after the load's is the sign-in's alone.
  return Report(start, loaded, startedAhead ? loaded + (signal.at - signInCalled) : signal.at, objects);
}

int SameWork(const char* path, const char* token) {
  const auto start = Clock::now();
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  const auto loaded = Clock::now();
  bench::MarkTrace(bench::kCountBegin);
  int (*signIn)(const HostContext*, const char*, void (*)(int, void*), void*) = nullptr;
  void (*release)() = nullptr;
  if (library == nullptr || !Find(library, "QrvBenchSameWorkStart", signIn) ||
      !Find(library, "QrvBenchSameWorkRelease", release)) {
    std::fprintf(stderr, "cannot load the same-work peer: %s\n", dlerror());
    return 1;
  }
  Signal signal;
  const bool signedIn = signIn(&kContext, token, SignalFromCallback, &signal) == 1 && signal.Wait();
  bench::MarkTrace(bench::kCountEnd);
  const int objects = MappedObjects();
  release();
  dlclose(library);
  if (!signedIn) {
    std::fprintf(stderr, "the same-work peer's sign-in failed\n");
    return 1;
  }
  return Report(start, loaded, signal.at, objects);
}

struct PeerCalls {
  decltype(&curl_global_init) globalInit;
  decltype(&curl_global_cleanup) globalCleanup;
  decltype(&curl_easy_init) init;
  decltype(&curl_easy_setopt) setopt;
  decltype(&curl_easy_perform) perform;
  decltype(&curl_easy_getinfo) getinfo;
  decltype(&curl_easy_cleanup) cleanup;
  decltype(&curl_slist_append) append;
  decltype(&curl_slist_free_all) freeAll;
  void* (*parse)(const char*);
  int (*member)(void*, const char*, void**);
  const char* (*text)(void*);
  int (*number)(void*);
  int (*put)(void*);
};

bool LoadPeer(void* curl, void* json, PeerCalls& c) {
  return curl != nullptr && json != nullptr && Find(curl, "curl_global_init", c.globalInit) &&
         Find(curl, "curl_global_cleanup", c.globalCleanup) && Find(curl, "curl_easy_init", c.init) &&
         Find(curl, "curl_easy_setopt", c.setopt) && Find(curl, "curl_easy_perform", c.perform) &&
         Find(curl, "curl_easy_getinfo", c.getinfo) && Find(curl, "curl_easy_cleanup", c.cleanup) &&
         Find(curl, "curl_slist_append", c.append) && Find(curl, "curl_slist_free_all", c.freeAll) &&
         Find(json, "json_tokener_parse", c.parse) && Find(json, "json_object_object_get_ex", c.member) &&
         Find(json, "json_object_get_string", c.text) && Find(json, "json_object_get_int", c.number) &&
         Find(json, "json_object_put", c.put);
}

size_t Collect(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

bool PeerSignIn(const PeerCalls& c, const char* url, const char* caFile) {
  CURL* curl = c.init();
  curl_slist* headers = c.append(nullptr, "Content-type: application/json");
  headers = c.append(headers, "X-quorvault-UA:al(al-7);av(12.1);an(Brennick Lectern);cv(1.0.0.0)");
  headers = c.append(headers, "Accept:");
  headers = c.append(headers, "Expect:");
  std::string body;
  c.setopt(curl, CURLOPT_URL, url);
  c.setopt(curl, CURLOPT_NOSIGNAL, 1L);
  c.setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  c.setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  c.setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (std::strcmp(caFile, "-") != 0) c.setopt(curl, CURLOPT_CAINFO, caFile);
  c.setopt(curl, CURLOPT_HTTPHEADER, headers);
  c.setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  c.setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode result = c.perform(curl);
  long status = 0;
  c.getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  c.freeAll(headers);
  c.cleanup(curl);
  if (result != CURLE_OK || status != 200) return false;
  void* root = c.parse(body.c_str());
  void* data = nullptr;
  void* ret = nullptr;
  std::string taken;
  if (root != nullptr && c.member(root, "data", &data) && c.member(root, "ret", &ret)) {
    for (const char* field : {"access_token", "cUserID", "fullname", "firstname", "lastname", "avatar"}) {
      void* value = nullptr;
      if (c.member(data, field, &value)) taken += c.text(value);
    }
  }
  const bool ok = ret != nullptr && c.number(ret) == 0 && !taken.empty();
  if (root != nullptr) c.put(root);
  return ok;
}

int Peer(const char* url, const char* caFile) {
  const auto start = Clock::now();
  void* curlLibrary = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  void* jsonLibrary = dlopen("libjson-c.so.5", RTLD_NOW | RTLD_LOCAL);
  const auto loaded = Clock::now();
  bench::MarkTrace(bench::kCountBegin);
  PeerCalls calls{};
  if (!LoadPeer(curlLibrary, jsonLibrary, calls)) {
    std::fprintf(stderr, "cannot load the peer's libraries: %s\n", dlerror());
    return 1;
  }
  calls.globalInit(CURL_GLOBAL_DEFAULT);
  Signal signal;
  std::thread worker([&] { signal.Set(PeerSignIn(calls, url, caFile)); });
  const bool signedIn = signal.Wait();
  bench::MarkTrace(bench::kCountEnd);
  worker.join();
  const int objects = MappedObjects();
  calls.globalCleanup();
  dlclose(jsonLibrary);
  dlclose(curlLibrary);
  if (!signedIn) {
    std::fprintf(stderr, "the peer's sign-in failed\n");
    return 1;
  }
  return Report(start, loaded, signal.at, objects);
}

}  // namespace

int main(int argc, char** argv) {
  // The options after the mode's arguments, in any order.
  bool withGio = false;
  bool startedAhead = false;
  int args = argc;
  for (; args > 2; --args) {
    if (std::strcmp(argv[args - 1], "with-gio") == 0) {
      withGio = true;
    } else if (std::strcmp(argv[args - 1], "started-ahead") == 0) {
      startedAhead = true;
    } else {
      break;
    }
  }
  if (withGio && !LoadGioAsAHostHasIt()) return 1;
  if (args == 3 && std::strcmp(argv[1], "plugin") == 0) return Plugin(argv[2], startedAhead);
  if (args == 3 && std::strcmp(argv[1], "resolver") == 0) return Resolver(argv[2]);
  if (args == 4 && std::strcmp(argv[1], "same-work") == 0) return SameWork(argv[2], argv[3]);
  if (args == 4 && std::strcmp(argv[1], "peer") == 0) return Peer(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s plugin LIBRARY | resolver URL | same-work LIBRARY TOKEN | peer URL CAFILE|- [started-ahead] [with-gio]\n",
               argv[0]);
  return 2;
}
