#include "resources/sign_in_resources.h"

#include <array>

namespace embedded {
// A const at namespace scope has internal linkage by default, so extern is needed for the linker
// to match these names to their definitions.
extern const std::uint8_t loading_gif[];
extern const std::size_t loading_gif_size;
extern const std::uint8_t window_icon_gif[];
extern const std::size_t window_icon_gif_size;
}  // namespace embedded

namespace sign_in_resources {
namespace {

namespace style = platform::resources::style;
using platform::resources::ControlTemplate;
using platform::resources::DialogTemplate;
using platform::resources::Resource;

// The sign-in dialog: one static control that only marks where the login view goes.
constexpr std::array<ControlTemplate, 1> kSignInControls{{
    {kPlaceholderId, L"Static", L"Static", style::kChild | style::kVisible | style::kGroup, 0, 7, 7, 248, 221},
}};

constexpr std::array<DialogTemplate, 1> kDialogs{{
    {kSignInDialogId,
     style::kPopup | style::kCaption | style::kSysMenu | style::kModalFrame | style::kSetFont,
     0,
     0,
     0,
     262,
     235,
     L"Dialog",
     L"Tahoma",
     9,
     400,
     kSignInControls},
}};

}  // namespace

// Both tables are function-local statics: they are built once, on the first call, even if several
// threads arrive together, and the returned reference stays valid until the program exits.
const platform::resources::Module& ThisModule() {
  static const std::array<Resource, 2> resources{{
      {kTypeGif, kLoadingAnimationId, embedded::loading_gif, embedded::loading_gif_size},
      {kTypeIcon, kWindowIconId, embedded::window_icon_gif, embedded::window_icon_gif_size},
  }};
  // The module is built from resources, which therefore has to be declared first.
  static const platform::resources::Module module{resources, kDialogs};
  return module;
}

}  // namespace sign_in_resources
