#pragma once

// A private installation of the built SDK library for one test: the library copied into a fresh
// temporary folder with its own QRVSDK64.conf, loaded by path. A copy is a distinct library to the
// loader, so each test starts from new state and parallel tests never share a configuration.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/sdk_functions.h"

namespace sdk_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qrvsdk-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct SdkFunctions {
  QRV_InitDLL_t InitDLL = nullptr;
  QRV_ReleaseBuffer2_t ReleaseBuffer2 = nullptr;
  QRV_ReleaseBuffer_t ReleaseBuffer = nullptr;
  QRV_GetWebServiceURL_t GetWebServiceURL = nullptr;
  QRV_StopAllRequest_t StopAllRequest = nullptr;
  QRV_SetCurrentHost_t SetCurrentHost = nullptr;
  QRV_GetCurrentHost_t GetCurrentHost = nullptr;
  QRV_GetRecordedHost_t GetRecordedHost = nullptr;
  QRV_GetWebServiceURLbyHost_t GetWebServiceURLbyHost = nullptr;
};

class InstalledSdk {
 public:
  // QRVSDK_PATH names the built library under test.
  InstalledSdk() {
    const char* built = std::getenv("QRVSDK_PATH");
    if (built == nullptr) throw std::runtime_error("QRVSDK_PATH is not set");
    std::filesystem::copy_file(built, folder() / "QRVSDK64.dll");
    handle_.reset(dlopen((folder() / "QRVSDK64.dll").c_str(), RTLD_NOW | RTLD_LOCAL));
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    Resolve(fn_.InitDLL, "QRV_InitDLL");
    Resolve(fn_.ReleaseBuffer2, "QRV_ReleaseBuffer2");
    Resolve(fn_.ReleaseBuffer, "QRV_ReleaseBuffer");
    Resolve(fn_.GetWebServiceURL, "QRV_GetWebServiceURL");
    Resolve(fn_.StopAllRequest, "QRV_StopAllRequest");
    Resolve(fn_.SetCurrentHost, "QRV_SetCurrentHost");
    Resolve(fn_.GetCurrentHost, "QRV_GetCurrentHost");
    Resolve(fn_.GetRecordedHost, "QRV_GetRecordedHost");
    Resolve(fn_.GetWebServiceURLbyHost, "QRV_GetWebServiceURLbyHost");
  }
  const SdkFunctions& fn() const { return fn_; }
  const std::filesystem::path& folder() const { return folder_.path(); }

  void WriteConfig(const std::string& text) const {
    std::ofstream(folder() / "QRVSDK64.conf", std::ios::binary | std::ios::trunc) << text;
  }

  // QRV_InitDLL as the plug-in calls it: the result and the status text, its buffer given back.
  std::pair<int, std::wstring> Init(QrvClientInfo info) const {
    int value = -1;
    wchar_t* buffer = nullptr;
    const int result = fn_.InitDLL(&value, info, &buffer);
    std::wstring status = buffer == nullptr ? L"" : buffer;
    EXPECT_EQ(fn_.ReleaseBuffer(buffer), 0);
    return {result, status};
  }

  // A text handed out by the library: copied, given back with QRV_ReleaseBuffer2; nullopt when
  // the call failed. A failed call must also have left the pointer null.
  std::optional<std::wstring> Take(int result, wchar_t* text) const {
    EXPECT_EQ(result == 0, text != nullptr) << "result " << result;
    std::optional<std::wstring> copy;
    if (result == 0 && text != nullptr) copy = text;
    EXPECT_EQ(fn_.ReleaseBuffer2(text), 0);
    return copy;
  }

  std::optional<std::wstring> CurrentHost() const {
    wchar_t* text = nullptr;
    const int result = fn_.GetCurrentHost(&text);
    return Take(result, text);
  }
  std::optional<std::wstring> RecordedHost(QrvClientInfo info) const {
    wchar_t* text = nullptr;
    const int result = fn_.GetRecordedHost(info, &text, L"", 0);
    return Take(result, text);
  }
  std::optional<std::wstring> Url(const char* key) const {
    wchar_t* text = nullptr;
    const int result = fn_.GetWebServiceURL(key, &text);
    return Take(result, text);
  }
  std::optional<std::wstring> UrlOn(const wchar_t* host, QrvClientInfo info,
                                    const char* key) const {
    wchar_t* text = nullptr;
    const int result = fn_.GetWebServiceURLbyHost(host, info, key, &text, 0);
    return Take(result, text);
  }

  void* Symbol(const char* name) const { return dlsym(handle_.get(), name); }

 private:
  template <typename Function>
  void Resolve(Function& slot, const char* name) {
    slot = reinterpret_cast<Function>(dlsym(handle_.get(), name));
  }

  struct Unload {
    void operator()(void* handle) const { dlclose(handle); }
  };

  TempFolder folder_;
  std::unique_ptr<void, Unload> handle_;
  SdkFunctions fn_;
};

inline constexpr const char* kFunctionNames[] = {
    "QRV_InitDLL",          "QRV_ReleaseBuffer2",  "QRV_ReleaseBuffer",
    "QRV_GetWebServiceURL", "QRV_StopAllRequest",  "QRV_SetCurrentHost",
    "QRV_GetCurrentHost",   "QRV_GetRecordedHost", "QRV_GetWebServiceURLbyHost"};

inline constexpr const char* kClientInfo[4] = {"al-7", "2.0.0.0", "Brennick Scrivane", "12.1"};

inline const std::string kStandardConfig =
    "recorded_host = https://rec.example:8443\n"
    "current_host = https://cws.example\n"
    "service.qrv_users = {host}/api/user/info\n"
    "service.qrv_user_signin_page = {host}/cas/login\n"
    "service.qrv_forget_password = {host}/cas/forget\n"
    "service.qrv_user_signout = {host}/cas/logout\n";

}  // namespace sdk_test
