// The first sign-in's same-work peer: what a host would write by hand to do the plug-in's work
// with the plug-in's own libraries (SQLite, the service SDK, libcurl, jsoncpp, the C++ runtime),
// and nothing more. On the host's thread it reads the SDK's folder from the machine hive, loads
// the SDK, applies the recorded host, and reads the remembered e-mail and token from the user
// hive below the current host's key; a new thread reads them again, as the plug-in's run does,
// starts the SDK, asks it for the service's address, asks GLib's proxy resolver for the address
// as the plug-in does (GIO loaded when the host has it not), makes the same GET through what it
// answers, reads the same fields and signals. Further sign-ins of the started one do the same on
// the SDK and hives it keeps, for the sequential sign-ins. A shared library, so that the probe
// loads it as it loads the plug-in.
#include <curl/curl.h>
#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/profile_get.h"
#include "common/sdk_functions.h"
#include "quorvault/login_plugin.h"

namespace {

constexpr sqlite3_int64 kRootKey = 1;

std::string Utf8(const std::wstring& text) {
  std::string utf8;
  for (const wchar_t c : text) {
    const auto code = static_cast<unsigned>(c);
    if (code < 0x80) {
      utf8.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      utf8 += {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
    } else {
      utf8 += {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3F)),
               static_cast<char>(0x80 | (code & 0x3F))};
    }
  }
  return utf8;
}

std::string Lower(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

// One hive file, opened as the plug-in opens it and kept open, as the plug-in keeps it.
class HiveFile {
 public:
  explicit HiveFile(const std::string& file) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_busy_timeout(db_, 250);
  }
  ~HiveFile() { sqlite3_close_v2(db_); }

  // The texts (REG_SZ, up to their first zero) of the named values of the key at the path
  // (names separated by '\'), in one read transaction; an empty text for a missing one.
  std::vector<std::wstring> Texts(const std::string& path, const std::vector<std::string>& names) {
    std::vector<std::wstring> texts(names.size());
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return texts;
    sqlite3_int64 key = kRootKey;
    sqlite3_stmt* child = nullptr;
    sqlite3_prepare_v2(db_, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2", -1, &child, nullptr);
    bool found = true;
    for (std::size_t at = 0; found && at < path.size();) {
      const std::size_t end = std::min(path.find('\\', at), path.size());
      const std::string folded = Lower(path.substr(at, end - at));
      sqlite3_bind_int64(child, 1, key);
      sqlite3_bind_text(child, 2, folded.c_str(), -1, SQLITE_TRANSIENT);
      found = sqlite3_step(child) == SQLITE_ROW;
      if (found) key = sqlite3_column_int64(child, 0);
      sqlite3_reset(child);
      at = end + 1;
    }
    sqlite3_finalize(child);
    sqlite3_stmt* value = nullptr;
    sqlite3_prepare_v2(db_, "SELECT data FROM key_values WHERE key = ?1 AND folded = ?2", -1, &value, nullptr);
    for (std::size_t i = 0; found && i < names.size(); ++i) {
      const std::string folded = Lower(names[i]);
      sqlite3_bind_int64(value, 1, key);
      sqlite3_bind_text(value, 2, folded.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(value) == SQLITE_ROW) {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(value, 0));
        const int size = sqlite3_column_bytes(value, 0);
        for (int b = 0; b + 1 < size && (bytes[b] | bytes[b + 1]) != 0; b += 2) {
          texts[i].push_back(static_cast<wchar_t>(bytes[b] | bytes[b + 1] << 8));
        }
      }
      sqlite3_reset(value);
    }
    sqlite3_finalize(value);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return texts;
  }

 private:
  sqlite3* db_ = nullptr;
};

struct Sdk {
  void* library = nullptr;
  QRV_InitDLL_t initDll = nullptr;
  QRV_ReleaseBuffer_t releaseBuffer = nullptr;
  QRV_ReleaseBuffer2_t releaseText = nullptr;
  QRV_GetWebServiceURL_t serviceUrl = nullptr;
  QRV_StopAllRequest_t stopAll = nullptr;
  QRV_SetCurrentHost_t setCurrentHost = nullptr;
  QRV_GetCurrentHost_t currentHost = nullptr;
  QRV_GetRecordedHost_t recordedHost = nullptr;

  template <typename Function>
  bool Find(const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(dlsym(library, name));
    return slot != nullptr;
  }
  bool Load(const std::string& path) {
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return library != nullptr && Find("QRV_InitDLL", initDll) && Find("QRV_ReleaseBuffer", releaseBuffer) &&
           Find("QRV_ReleaseBuffer2", releaseText) && Find("QRV_GetWebServiceURL", serviceUrl) &&
           Find("QRV_StopAllRequest", stopAll) && Find("QRV_SetCurrentHost", setCurrentHost) &&
           Find("QRV_GetCurrentHost", currentHost) && Find("QRV_GetRecordedHost", recordedHost);
  }
  // A text the SDK hands out, taken and given back.
  std::wstring Take(wchar_t* text) const {
    std::wstring taken = text != nullptr ? text : L"";
    releaseText(text);
    return taken;
  }
};

struct SignIn {
  std::unique_ptr<HiveFile> machine;
  std::unique_ptr<HiveFile> user;
  Sdk sdk;
  std::thread worker;
};

SignIn* running = nullptr;

// The route GLib's resolver gives the address: "" for direct, else the first proxy it names.
std::string ProxyFor(const std::string& url) {
  void* gio = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (gio == nullptr) return {};
  using DefaultResolver = void* (*)();
  using Lookup = char** (*)(void*, const char*, void*, void**);
  using FreeList = void (*)(char**);
  const auto defaultResolver = reinterpret_cast<DefaultResolver>(dlsym(gio, "g_proxy_resolver_get_default"));
  const auto lookup = reinterpret_cast<Lookup>(dlsym(gio, "g_proxy_resolver_lookup"));
  const auto freeList = reinterpret_cast<FreeList>(dlsym(gio, "g_strfreev"));
  if (defaultResolver == nullptr || lookup == nullptr || freeList == nullptr) return {};
  char** proxies = lookup(defaultResolver(), url.c_str(), nullptr, nullptr);
  std::string first = proxies != nullptr && proxies[0] != nullptr ? proxies[0] : "";
  if (proxies != nullptr) freeList(proxies);
  return first == "direct://" ? std::string() : first;
}

bool Get(const std::string& url, const HostContext& context, CURLSH* share, std::string& body) {
  const char* caFile = std::getenv("SSL_CERT_FILE");
  const std::string clientHeader = "X-quorvault-UA:al(" + context.al + ");av(" + context.av + ");an(" +
                                   Utf8(context.an) + ");cv(1.0.0.0)";
  return bench::Get(bench::ProfileGet{url, caFile != nullptr ? caFile : "", clientHeader, ProxyFor(url), share},
                    body);
}

// The remembered e-mail and token, read from the user hive below the SDK's current host's key:
// the sign-in reads them at its start and again on its thread, and uses the second reading.
std::vector<std::wstring> ReadRemembered(const Sdk& sdk, HiveFile& user, const std::string& registryPath) {
  wchar_t* current = nullptr;
  if (sdk.currentHost(&current) != 0) return {L"", L""};
  std::wstring hostKey = sdk.Take(current);
  if (hostKey.find(L"https://") != std::wstring::npos || hostKey.find(L"http://") != std::wstring::npos) {
    hostKey = hostKey.size() > 8 ? hostKey.substr(8) : std::wstring();
  }
  const std::string userKey = registryPath.substr(registryPath.find('\\') + 1) + "\\plugins\\" + Utf8(hostKey);
  return user.Texts(userKey, {"KeyLoginedUserEmail", "KeyLoginedAutoKey"});
}

// The worker: the values read again, the SDK started with the client's texts, the service's
// address asked for, the GET.
bool RunSignIn(const Sdk& sdk, HiveFile& user, const HostContext& context, const std::string& token, CURLSH* share) {
  if (ReadRemembered(sdk, user, context.registryPath)[1].empty()) return false;
  const std::string name = Utf8(context.an);
  const char* client[] = {context.al.c_str(), "2.0.0.0", name.c_str(), context.av.c_str()};
  int value = -1;
  wchar_t* buffer = nullptr;
  const int started = sdk.initDll(&value, client, &buffer);
  sdk.releaseBuffer(buffer);
  wchar_t* address = nullptr;
  if (started != 0 || sdk.serviceUrl("qrv_users", &address) != 0) return false;
  const std::wstring base = sdk.Take(address);
  std::string body;
  return !base.empty() && Get(Utf8(base) + "?access-token=" + token, context, share, body) && bench::ReadsAsProfile(body);
}

// The values read on the caller's thread, then the rest of the sign-in on a new thread; the
// thread of the sign-in before is joined first, as the plug-in joins a run's at the next start.
bool Begin(SignIn& signIn, const HostContext& context, const char* token, CURLSH* share,
           void (*signal)(int signedIn, void* data), void* data) {
  if (signIn.worker.joinable()) signIn.worker.join();
  if (ReadRemembered(signIn.sdk, *signIn.user, context.registryPath)[1].empty()) return false;
  signIn.worker = std::thread([&sdk = signIn.sdk, &user = *signIn.user, context, token = std::string(token), share,
                               signal, data] { signal(RunSignIn(sdk, user, context, token, share) ? 1 : 0, data); });
  return true;
}

}  // namespace

extern "C" {

// Starts the sign-in; `signal` runs once, on the sign-in's thread. 0 when it could not start.
__attribute__((visibility("default"))) int QrvBenchSameWorkStart(const HostContext* context, const char* token,
                                                                  void (*signal)(int signedIn, void* data), void* data) {
  const char* folder = std::getenv("QRV_REGISTRY_DIR");
  if (folder == nullptr || running != nullptr) return 0;
  auto signIn = std::make_unique<SignIn>();
  signIn->machine = std::make_unique<HiveFile>(std::string(folder) + "/machine.db");
  const std::wstring install =
      signIn->machine->Texts("SOFTWARE\\Wow6432Node\\Brennick Software\\Brennick Lectern", {"InstallPath"})[0];
  if (install.empty() || !signIn->sdk.Load(Utf8(install) + "/QRVSDK64.dll")) return 0;
  Sdk& sdk = signIn->sdk;

  // The recorded host is asked for with the name and version of the host's registry key.
  const std::string registryPath = context->registryPath;
  const std::string product = registryPath.substr(registryPath.rfind('\\') + 1);
  const std::string productName = product.substr(0, product.rfind(' '));
  const std::string productVersion = product.substr(product.rfind(' ') + 1);
  const char* recordClient[] = {context->al.c_str(), "2.0.0.0", productName.c_str(), productVersion.c_str()};
  wchar_t* recorded = nullptr;
  sdk.recordedHost(recordClient, &recorded, L"", 0);
  sdk.setCurrentHost(sdk.Take(recorded).c_str());

  signIn->user = std::make_unique<HiveFile>(std::string(folder) + "/user.db");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (!Begin(*signIn, *context, token, nullptr, signal, data)) {
    curl_global_cleanup();
    return 0;
  }
  running = signIn.release();
  return 1;
}

// A further sign-in of the started one, its SDK loaded and its hives open, as a plug-in object
// signs in again: the same reads, SDK calls and proxy lookup, the GET through `share` (connections,
// names and TLS sessions kept between requests; null: none). 0 when it could not start.
__attribute__((visibility("default"))) int QrvBenchSameWorkAgain(const HostContext* context, const char* token,
                                                                  CURLSH* share, void (*signal)(int, void*),
                                                                  void* data) {
  return running != nullptr && Begin(*running, *context, token, share, signal, data) ? 1 : 0;
}

// Everything the sign-in holds released, its thread ended.
__attribute__((visibility("default"))) void QrvBenchSameWorkRelease() {
  if (running == nullptr) return;
  if (running->worker.joinable()) running->worker.join();
  running->sdk.stopAll();
  dlclose(running->sdk.library);
  curl_global_cleanup();
  delete running;
  running = nullptr;
}

}  // extern "C"
