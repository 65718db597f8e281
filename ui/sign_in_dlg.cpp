/*
 * Builds the sign-in dialog's window and switches it from the loading animation to the page.
 * DoModal creates the window and its template controls, and OnInitDialog then sizes them, lays the
 * loading view over the page's view and hands the dialog to its owner, which supplies the address.
 * When the page-loaded message reaches OnMessage, OnPageLoaded uncovers the page. The loading
 * view's visibility is the only record of which stage the dialog is in.
 */
#include "ui/sign_in_dlg.h"

#include <span>
#include <string>

#include "platform/window/ui.h"
#include "resources/sign_in_resources.h"

namespace {

using sign_in_resources::kPlaceholderId;
constexpr int kLoadingViewId = 100;

// The span views the resource's own bytes without a copy; a resource that is not found gives an
// empty span.
std::span<const std::uint8_t> ResourceBytes(std::wstring_view type, std::uint32_t id) {
  const platform::resources::Resource* found =
      platform::resources::FindResource(sign_in_resources::ThisModule(), type, id);
  if (found == nullptr) return {};
  return {platform::resources::LoadResource(*found), platform::resources::SizeofResource(*found)};
}

}  // namespace

SignInDlg::SignInDlg(platform::window::DialogOwner parent, Owner& owner)
    : owner_(owner), parent_(std::move(parent)) {
  // The page's calls reach the owner through this pointer, so the owner must outlive the dialog.
  loginView.host = &owner;
}

SignInDlg::~SignInDlg() {
  if (platform::window::IsWindow(window_)) platform::window::DestroyWindow(window_);
}

std::intptr_t SignInDlg::DoModal() {
  window_ = platform::window::CreateDialogWindow(
      parent_, [this](const platform::window::Message& message) { return OnMessage(message); });
  // The owner is not told of this failure: DialogCreated runs only from OnInitDialog.
  if (window_ == 0) return -1;
  // The template's controls are placed as laid out; the initialisation sizes them to the screen.
  if (const auto* layout = platform::resources::FindDialogTemplate(sign_in_resources::ThisModule(),
                                                                   sign_in_resources::kSignInDialogId)) {
    platform::window::SetWindowText(window_, std::wstring(layout->caption));
    for (const platform::resources::ControlTemplate& control : layout->controls) {
      // The template stores a size, the rectangle wants edges: x 10 and width 50 give a right edge
      // of 60.
      platform::window::CreateChild(window_, static_cast<int>(control.id),
                                    {control.x, control.y, control.x + control.width, control.y + control.height});
    }
  }
  OnInitDialog();
  return platform::window::RunModal(window_);
}

bool SignInDlg::OnInitDialog() {
  // Drops the template's caption; the title stays empty until OnPageLoaded finds one in the page.
  platform::window::SetWindowText(window_, L"");
  const double scale = platform::window::ScreenScale();
  // At scale 1.25 the dialog is 525 wide and 625 high; fractions are cut off.
  const int height = static_cast<int>(scale * 500);
  const int width = static_cast<int>(scale * 420);
  platform::window::MoveWindow(platform::window::GetChild(window_, kPlaceholderId), 0, 0, width, height);
  platform::window::SetWindowSize(window_, width, height);
  loginView.CreateOverPlaceholder(window_);
  loadingView.Create({0, 0, width, height}, window_, kLoadingViewId);
  if (!platform::window::IsVisible(loadingView.Window())) {
    // The page's view stays shown under the loading view, so that the browser draws the page as
    // it loads and it is on the screen the moment the loading view goes; it takes no input.
    platform::window::SetInputEnabled(loginView.Window(), false);
    loadingView.CenterAnimation();
    platform::window::Show(loadingView.Window());
    platform::window::SetBusy(window_, true);
  }
  // Comes after both views exist, because the owner may navigate loginView from within this call.
  owner_.DialogCreated(*this);
  // Kept in a member because both messages below carry its address, not a copy.
  icon = platform::window::Icon::FromImage(
      ResourceBytes(sign_in_resources::kTypeIcon, sign_in_resources::kWindowIconId));
  platform::window::SendMessage(window_, {platform::window::kWmSetIcon, platform::window::kIconBig,
                                          reinterpret_cast<std::intptr_t>(&icon)});
  platform::window::SendMessage(window_, {platform::window::kWmSetIcon, platform::window::kIconSmall,
                                          reinterpret_cast<std::intptr_t>(&icon)});
  return true;
}

void SignInDlg::OnSignInUrl(const std::wstring& address) { loginView.Navigate(address); }

std::intptr_t SignInDlg::OnPageLoaded(std::uintptr_t, std::intptr_t) {
  const std::wstring title = loginView.GetDocumentTitle();
  if (!title.empty()) platform::window::SetWindowText(window_, title);
  // True for the first load only. Later pages just update the title and do not take the focus
  // again.
  if (platform::window::IsVisible(loadingView.Window())) {
    platform::window::Hide(loadingView.Window());
    platform::window::SetInputEnabled(loginView.Window(), true);
    platform::window::SetBusy(window_, false);
    // The keys go to the page at once, to its own focused field, as the dialog's first control.
    platform::window::SetFocus(loginView.Window());
  }
  return 0;
}

void SignInDlg::OnSize(int width, int height) {
  platform::window::MoveWindow(loginView.Window(), 0, 0, width, height);
  platform::window::MoveWindow(loadingView.Window(), 0, 0, width, height);
  // The animation's place depends on the view's size, so it is centred again after the move.
  loadingView.CenterAnimation();
}

std::intptr_t SignInDlg::OnMessage(const platform::window::Message& message) {
  switch (message.id) {
    case UM_PAGE_LOADED:
      return OnPageLoaded(message.wParam, message.lParam);
    case platform::window::kWmSize:
      // The width is in the low 16 bits and the height in the next 16: 0x01F401A4 is 420 by 500.
      OnSize(static_cast<int>(message.lParam & 0xFFFF), static_cast<int>((message.lParam >> 16) & 0xFFFF));
      return 0;
    default:
      return platform::window::DefaultMessageHandling(window_, message);
  }
}
