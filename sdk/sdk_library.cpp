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

SdkLibrary::SdkLibrary() : configFile_(OwnFolder() / "QRVSDK64.conf") {}

int SdkLibrary::Init(const int* value, QrvClientInfo clientInfo, wchar_t** buffer) {
  if (buffer == nullptr) return kBadArgument;
  if (value == nullptr || !IsComplete(clientInfo)) {
    *buffer = buffers_.Issue(L"incomplete arguments", BufferKind::kInitStatus);
    return kBadArgument;
  }
  // An unchanged file is not read again, and a broken one stays broken: its complaint is kept.
  const std::string& error = Refresh();
  *buffer = buffers_.Issue(error.empty() ? L"ready" : platform::text::Utf8ToWide(error),
                           BufferKind::kInitStatus);
  return error.empty() ? kOk : kConfigUnusable;
}

int SdkLibrary::Release(const wchar_t* buffer, BufferKind kind) {
  return buffers_.Release(buffer, kind) ? kOk : kUnknownBuffer;
}

int SdkLibrary::ServiceUrl(const char* serviceKey, wchar_t** url) {
  if (serviceKey == nullptr || url == nullptr) return kBadArgument;
  const SdkConfig& config = Config();
  if (!currentHost_ || currentHost_->empty()) return kNotFound;
  return UrlOn(config, *currentHost_, serviceKey, url);
}

int SdkLibrary::SetCurrentHost(const wchar_t* host) {
  if (host == nullptr) return kBadArgument;
  currentHost_ = host;
  hostSetByCaller_ = true;
  return kOk;
}

int SdkLibrary::CurrentHost(wchar_t** host) {
  if (host == nullptr) return kBadArgument;
  // Once the caller has picked the host, the file no longer names it and is not looked at.
  if (!hostSetByCaller_) Refresh();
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
  return *host == L'\0' ? kNotFound : UrlOn(Config(), host, serviceKey, url);
}

const std::string& SdkLibrary::Refresh() {
  // Stamped before the read: a file rewritten meanwhile shows a newer stamp at the next call and
  // is read again, instead of its new text hiding behind the stamp of the old.
  const FileStamp stamp = StampOf(configFile_);
  if (readStamp_ == stamp) return readError_;
  ConfigRead read = ReadConfigFile(configFile_);
  readStamp_ = stamp;
  config_ = std::move(read.values);
  readError_ = std::move(read.error);
  // The file names the current host only until the caller first picks one with
  // QRV_SetCurrentHost; from then on re-reads leave the caller's choice alone.
  if (!hostSetByCaller_) {
    currentHost_ = config_.currentHost ? config_.currentHost : config_.recordedHost;
  }
  return readError_;
}

const SdkConfig& SdkLibrary::Config() {
  // An edited file takes effect at the next call, as one rewritten before QRV_InitDLL does.
  Refresh();
  return config_;
}

int SdkLibrary::Hand(std::wstring_view text, wchar_t** out) {
  *out = buffers_.Issue(text, BufferKind::kText);
  return kOk;
}

int SdkLibrary::UrlOn(const SdkConfig& config, std::wstring_view host, const char* serviceKey,
                      wchar_t** url) {
  const auto& templates = config.serviceTemplates;
  const auto found = templates.find(serviceKey);
  return found == templates.end() ? kNotFound : Hand(Expand(found->second, host), url);
}

}  // namespace qrvsdk
