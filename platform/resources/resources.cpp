#include "platform/resources/resources.h"

namespace platform::resources {
namespace {

bool SameType(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

const Resource* FindResource(const Module& module, std::wstring_view type, std::uint32_t id) {
  for (const auto& resource : module.resources) {
    if (resource.id == id && SameType(resource.type, type)) return &resource;
  }
  return nullptr;
}

const std::uint8_t* LoadResource(const Resource& resource) { return resource.bytes; }

std::size_t SizeofResource(const Resource& resource) { return resource.size; }

const DialogTemplate* FindDialogTemplate(const Module& module, std::uint32_t id) {
  for (const auto& dialog : module.dialogs) {
    if (dialog.id == id) return &dialog;
  }
  return nullptr;
}

}  // namespace platform::resources
