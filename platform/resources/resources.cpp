/*
 * Looks up a module's embedded resources and dialog templates by walking its spans from the front;
 * the first match wins, and the pointer returned refers to the module's own entry, not to a copy.
 */
#include "platform/resources/resources.h"

#include "platform/text/ascii_case.h"

namespace platform::resources {

const Resource* FindResource(const Module& module, std::wstring_view type, std::uint32_t id) {
  // Bound by reference because the address of the element is returned; a copy would be gone after
  // the loop.
  for (const auto& resource : module.resources) {
    if (resource.id == id && text::EqualsIgnoringAsciiCase(resource.type, type)) return &resource;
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
