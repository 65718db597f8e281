#include "sdk/sdk_library.h"

#include "sdk/own_folder.h"
#include "platform/text/utf_codec.h"

namespace qrvsdk {
namespace {

constexpr std::wstring_view kHostPlaceholder = L"{host}";

bool IsComplete(QrvClientInfo clientInfo) {
  if (clientInfo == nullptr) return false;
  for (int entry = 0; entry < 4; ++entry) {
    if (clientInfo[entry] == nullptr) return false;
  }
  return true;
}

std::wstring Expand(std::wstring_view urlTemplate, std::wstring_view host) {
  std::wstring url;
  for (size_t at = urlTemplate.find(kHostPlaceholder); at != std::wstring_view::npos;
       at = urlTemplate.find(kHostPlaceholder)) {
    url.append(urlTemplate.substr(0, at)).append(host);
    urlTemplate.remove_prefix(at + kHostPlaceholder.size());
  }
  return url.append(urlTemplate);
}

}  // namespace

SdkLibrary& SdkLibrary::Instance() {
  static SdkLibrary library;
  return library;
}

int SdkLibrary::Init(const int* value, QrvClientInfo clientInfo, wchar_t** buffer) {
  if (buffer == nullptr) return kBadArgument;
  if (value == nullptr || !IsComplete(clientInfo)) {
    *buffer = buffers_.Issue(L"incomplete arguments", BufferKind::kInitStatus);
    return kBadArgument;
  }
  const std::string error = Reload();
  *buffer = buffers_.Issue(error.empty() ? L"ready" : platform::text::Utf8ToWide(error), BufferKind::kInitStatus);
  return error.empty() ? kOk : kConfigUnusable;
}

int SdkLibrary::Release(const wchar_t* buffer, BufferKind kind) {
  return buffers_.Release(buffer, kind) ? kOk : kUnknownBuffer;
}

int SdkLibrary::ServiceUrl(const char* serviceKey, wchar_t** url) {
  if (serviceKey == nullptr || url == nullptr) return kBadArgument;
  Config();
  if (!currentHost_ || currentHost_->empty()) return kNotFound;
  return UrlOn(*currentHost_, serviceKey, url);
}

int SdkLibrary::SetCurrentHost(const wchar_t* host) {
  if (host == nullptr) return kBadArgument;
  currentHost_ = host;
  hostSetByCaller_ = true;
  return kOk;
}

int SdkLibrary::CurrentHost(wchar_t** host) {
  if (host == nullptr) return kBadArgument;
  Config();
  return currentHost_ ? Hand(*currentHost_, host) : kNotFound;
}

int SdkLibrary::RecordedHost(QrvClientInfo clientInfo, wchar_t** host) {
  if (host == nullptr || !IsComplete(clientInfo)) return kBadArgument;
  const auto& recorded = Config().recordedHost;
  return recorded ? Hand(*recorded, host) : kNotFound;
}

int SdkLibrary::ServiceUrlOnHost(const wchar_t* host, QrvClientInfo clientInfo,
                                 const char* serviceKey, wchar_t** url) {
  if (host == nullptr || serviceKey == nullptr || url == nullptr || !IsComplete(clientInfo)) {
    return kBadArgument;
  }
  return *host == L'\0' ? kNotFound : UrlOn(host, serviceKey, url);
}

std::string SdkLibrary::Reload() {
  const std::filesystem::path file = OwnFolder() / "QRVSDK64.conf";
  configStamp_ = StampOf(file);
  ConfigRead read = ReadConfigFile(file);
  config_ = std::move(read.values);
  configRead_ = true;
  // The file names the current host only until the caller first picks one with
  // QRV_SetCurrentHost; from then on re-reads leave the caller's choice alone.
  if (!hostSetByCaller_) {
    currentHost_ = config_.currentHost ? config_.currentHost : config_.recordedHost;
  }
  return read.error;
}

const SdkConfig& SdkLibrary::Config() {
  // An edited file takes effect at the next call, as one rewritten before QRV_InitDLL does.
  if (!configRead_ || StampOf(OwnFolder() / "QRVSDK64.conf") != configStamp_) Reload();
  return config_;
}

SdkLibrary::FileStamp SdkLibrary::StampOf(const std::filesystem::path& file) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(file, error);
  const auto size = std::filesystem::file_size(file, error);
  return error ? FileStamp{} : FileStamp{written, size};
}

int SdkLibrary::Hand(std::wstring_view text, wchar_t** out) {
  *out = buffers_.Issue(text, BufferKind::kText);
  return kOk;
}

int SdkLibrary::UrlOn(std::wstring_view host, const char* serviceKey, wchar_t** url) {
  const auto& templates = Config().serviceTemplates;
  const auto found = templates.find(serviceKey);
  return found == templates.end() ? kNotFound : Hand(Expand(found->second, host), url);
}

}  // namespace qrvsdk
