#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/resources/dialog_template.h"

namespace platform::resources {

// One resource compiled into a module. Its bytes live as long as the process.
struct Resource {
  std::wstring_view type;
  std::uint32_t id;
  const std::uint8_t* bytes;
  std::size_t size;
};

// What a module's resource script compiled into it; the lookups below search the module named.
struct Module {
  std::span<const Resource> resources;
  std::span<const DialogTemplate> dialogs;
};

// The resource of that type (compared without regard to ASCII case) and id; null when absent.
const Resource* FindResource(const Module& module, std::wstring_view type, std::uint32_t id);
// Its bytes; never null for a found resource.
const std::uint8_t* LoadResource(const Resource& resource);
std::size_t SizeofResource(const Resource& resource);

// The dialog template with that id; null when there is none.
const DialogTemplate* FindDialogTemplate(const Module& module, std::uint32_t id);

}  // namespace platform::resources
