#include "service_sdk/client_info.h"

#include "common/text.h"

namespace {

constexpr wchar_t kClientVersion[] = L"1.0.0.0";

}  // namespace

ClientInfo::ClientInfo(const HostContext& context)
    : texts_{context.al, "2.0.0.0", WideToUtf8(context.an), context.av} {
  Point();
}

void ClientInfo::ReplaceNameAndVersion(std::string name, std::string version) {
  texts_[2] = std::move(name);
  texts_[3] = std::move(version);
  Point();
}

void ClientInfo::Point() {
  for (size_t i = 0; i < texts_.size(); ++i) pointers_[i] = texts_[i].c_str();
}

const char* ClientTextWithControlCharacter(const HostContext& context) {
  if (HoldsControlCharacter(context.an)) return "an";
  if (HoldsControlCharacter(Utf8ToWide(context.av))) return "av";
  if (HoldsControlCharacter(Utf8ToWide(context.al))) return "al";
  return nullptr;
}

std::wstring ClientHeaderBlock(const HostContext& context) {
  return L"Content-type: application/json\r\nX-quorvault-UA:al(" + Utf8ToWide(context.al) +
         L");av(" + Utf8ToWide(context.av) + L");an(" + context.an + L");cv(" + kClientVersion +
         L")";
}

std::wstring ClientQuery(const HostContext& context) {
  return L"?al=" + Utf8ToWide(context.al) + L"&an=" + context.an + L"&av=" +
         Utf8ToWide(context.av) + L"&cv=" + kClientVersion;
}
