#include "platform/resources/dialog_template.h"

#include <array>

namespace platform::resources {
namespace {

// The sign-in dialog: one static control that only marks where the login view goes.
constexpr std::array<ControlTemplate, 1> kSignInControls{{
    {1000, L"Static", L"Static", style::kChild | style::kVisible | style::kGroup, 0, 7, 7, 248, 221},
}};

constexpr DialogTemplate kSignInDialog{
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
    kSignInControls,
};

}  // namespace

const DialogTemplate* FindDialogTemplate(std::uint32_t id) {
  return id == kSignInDialogId ? &kSignInDialog : nullptr;
}

}  // namespace platform::resources
