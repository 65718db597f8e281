#pragma once

#include <cstdint>
#include <string_view>

#include "platform/resources/resources.h"

// The resource script of the sign-in window: what it names and the module that carries it.
namespace sign_in_resources {

// Resource types, as the script names them.
inline constexpr std::wstring_view kTypeGif = L"GIF";
inline constexpr std::wstring_view kTypeIcon = L"ICON";

inline constexpr std::uint32_t kSignInDialogId = 1000;
// The dialog's static control that marks where the login view goes; the view takes its place.
inline constexpr int kPlaceholderId = 1000;
inline constexpr std::uint32_t kLoadingAnimationId = 1001;
// The window icon is a 32 x 32 GIF of the spoke ring (GdkPixbuf reads it like any picture).
inline constexpr std::uint32_t kWindowIconId = 1002;

// The resources compiled into this program: loading.gif, window_icon.gif, the sign-in dialog.
const platform::resources::Module& ThisModule();

}  // namespace sign_in_resources
