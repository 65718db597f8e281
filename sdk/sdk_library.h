#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/sdk_functions.h"
#include "sdk/call_journal.h"
#include "sdk/fault_plan.h"
#include "sdk/file_stamp.h"
#include "sdk/sdk_config.h"
#include "sdk/wide_buffers.h"

namespace qrvsdk {

// Results of the nine functions: 0 is success; an injected failure is always 1.
enum Result : int {
  kOk = 0,
  kInjectedFailure = 1,
  kBadArgument = 2,
  kNotFound = 3,
  kConfigUnusable = 4,
  kUnknownBuffer = 5,
};

// The library's whole state. The plug-in calls from several threads, so every call runs from its
// count to its journal line under one lock; the journal's order is then the order of the work.
class SdkLibrary {
 public:
  static SdkLibrary& Instance();

  // One call of `function`: counted, held back when QRVSDK_DELAY asks (before the lock, so that
  // other threads' calls go on meanwhile), failed when QRVSDK_FAIL asks, otherwise `work` done,
  // journaled. `printArgs` runs only while journaling: off, as in normal use, the arguments are
  // never printed.
  template <typename PrintArgs, typename Work>
  int Call(std::string_view function, PrintArgs printArgs, Work work) {
    const std::optional<std::string> journal = JournalPath();
    const std::string args = journal ? printArgs() : std::string();
    std::unique_lock lock(mutex_);
    const unsigned long call = ++callCounts_[function];
    if (const unsigned long delay = DelayRequested(std::getenv("QRVSDK_DELAY"), function, call)) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      lock.lock();
    }
    const int result =
        FailureRequested(std::getenv("QRVSDK_FAIL"), function, call) ? kInjectedFailure : work();
    if (journal) AppendToJournal(*journal, function, args, result);
    return result;
  }

  // The work of each function, run inside Call. Out pointers arrive already cleared.
  int Init(const int* value, QrvClientInfo clientInfo, wchar_t** buffer);
  int Release(const wchar_t* buffer, BufferKind kind);
  int ServiceUrl(const char* serviceKey, wchar_t** url);
  int SetCurrentHost(const wchar_t* host);
  int CurrentHost(wchar_t** host);
  int RecordedHost(QrvClientInfo clientInfo, wchar_t** host);
  int ServiceUrlOnHost(const wchar_t* host, QrvClientInfo clientInfo, const char* serviceKey,
                       wchar_t** url);

 private:
  SdkLibrary();

  // Reads QRVSDK64.conf when it changed since the last read, or was never read; returns why the
  // last read found it unusable, empty when it was read.
  const std::string& Refresh();
  const SdkConfig& Config();

  int Hand(std::wstring_view text, wchar_t** out);
  int UrlOn(const SdkConfig& config, std::wstring_view host, const char* serviceKey,
            wchar_t** url);

  std::mutex mutex_;
  // Keyed by the exports' own names, string literals that live as long as the library.
  std::map<std::string_view, unsigned long> callCounts_;
  // Found once: the library's folder cannot change while it is loaded.
  const std::filesystem::path configFile_;
  std::optional<FileStamp> readStamp_;  // of the file as the last read found it
  std::string readError_;
  SdkConfig config_;
  std::optional<std::wstring> currentHost_;
  bool hostSetByCaller_ = false;
  WideBuffers buffers_;
};

}  // namespace qrvsdk
