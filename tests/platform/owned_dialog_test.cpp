// A dialog owned by another client's X11 window: the window over the owner that takes its
// pointer input, and the dialog's end with its owner. The owner is made here on a connection of
// its own, as a host's toolkit would make it.
// gtest first: Xlib's None macro would break its headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <optional>

#include "platform/window/foreign_window.h"
#include "platform/window/ui.h"
#include "platform/window/window.h"

namespace {

namespace win = platform::window;

constexpr int kBoundMs = 10000;

class OwnedDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!win::InitializeUi()) GTEST_SKIP() << "no display";
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    owner_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(x_, owner_);
    XSync(x_, False);
  }
  void TearDown() override {
    if (dialog_ != 0 && win::IsWindow(dialog_)) win::DestroyWindow(dialog_);
    if (x_ != nullptr) XCloseDisplay(x_);
  }

  // The size of the mapped input-only child over the owner, when there is one.
  std::optional<win::Size> ShieldSize() {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<win::Size> found;
    if (XQueryTree(x_, owner_, &root, &parent, &children, &count) == 0) return found;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(x_, children[i], &attributes) != 0 && attributes.c_class == InputOnly &&
          attributes.map_state == IsViewable) {
        found = win::Size{attributes.width, attributes.height};
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // The owner's topmost child, and whether it is the input-only window over it.
  bool ShieldIsTopmost() {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool shield = false;
    if (XQueryTree(x_, owner_, &root, &parent, &children, &count) != 0 && count > 0) {
      XWindowAttributes attributes{};
      shield = XGetWindowAttributes(x_, children[count - 1], &attributes) != 0 && attributes.c_class == InputOnly;
    }
    if (children != nullptr) XFree(children);
    return shield;
  }

  // Turns the dialog's loop until done holds; the ticker wakes it to look at the server.
  bool PumpUntil(const std::function<bool()>& done) {
    win::foreign::Ticker ticker(10, [] { return true; });
    return win::PumpUntil(done, kBoundMs);
  }

  void ShowDialog(win::MessageHandler handler = {}) {
    dialog_ = win::CreateDialogWindow(owner_, std::move(handler));
    ASSERT_NE(dialog_, 0u);
    win::SetWindowSize(dialog_, 120, 80);
    win::Show(dialog_);
  }

  Display* x_ = nullptr;
  ::Window owner_ = 0;
  win::Handle dialog_ = 0;
};

TEST_F(OwnedDialogTest, AWindowOverTheOwnerFollowsItsSizeAndGoesWithTheDialog) {
  ShowDialog();
  EXPECT_TRUE(PumpUntil([&] { return ShieldSize() == win::Size{300, 200}; }));
  XResizeWindow(x_, owner_, 420, 260);
  XSync(x_, False);
  EXPECT_TRUE(PumpUntil([&] { return ShieldSize() == win::Size{420, 260}; }));
  win::DestroyWindow(dialog_);
  EXPECT_TRUE(PumpUntil([&] { return !ShieldSize(); })) << "the owner stays covered after the dialog";
}

TEST_F(OwnedDialogTest, TheOwnersDestructionClosesTheDialogAsItsCloseButtonDoes) {
  int closes = 0;
  ShowDialog([&](const win::Message& message) {
    if (message.id == win::kWmClose) ++closes;
    return win::DefaultMessageHandling(dialog_, message);
  });
  ASSERT_TRUE(PumpUntil([&] { return ShieldSize().has_value(); }));
  XDestroyWindow(x_, owner_);
  XSync(x_, False);
  EXPECT_TRUE(PumpUntil([&] { return !win::IsWindow(dialog_); }));
  EXPECT_EQ(closes, 1);
}

// A host's window makes children during the dialog (a popup, a tooltip, a video surface): one
// that comes and goes is not the owner's end, and one mapped later lies under the window over
// the owner, so a click on it reaches nothing of the host's.
TEST_F(OwnedDialogTest, TheOwnersChildrenComeAndGoUnderTheWindowOverItAndTheDialogStays) {
  int closes = 0;
  bool marked = false;
  constexpr std::uint32_t kMark = win::kWmUser + 1;
  ShowDialog([&](const win::Message& message) {
    if (message.id == win::kWmClose) ++closes;
    if (message.id == kMark) marked = true;
    return win::DefaultMessageHandling(dialog_, message);
  });
  ASSERT_TRUE(PumpUntil([&] { return ShieldSize().has_value(); }));

  const ::Window popup = XCreateSimpleWindow(x_, owner_, 10, 10, 50, 50, 0, 0, 0);
  XMapWindow(x_, popup);
  XDestroyWindow(x_, popup);
  const ::Window later = XCreateSimpleWindow(x_, owner_, 20, 20, 100, 80, 0, 0, 0);
  XSelectInput(x_, later, ButtonPressMask);
  XMapWindow(x_, later);
  XSync(x_, False);
  EXPECT_TRUE(PumpUntil([&] { return ShieldIsTopmost(); })) << "a child mapped during the dialog lies above the shield";

  // Messages arrive in the order they were posted: a close for the popup's end would come first.
  win::PostMessage(dialog_, {kMark, 0, 0});
  ASSERT_TRUE(PumpUntil([&] { return marked; }));
  EXPECT_EQ(closes, 0) << "a child's end closed the dialog";
  EXPECT_TRUE(win::IsWindow(dialog_));

  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(x_, &eventBase, &errorBase, &major, &minor)) << "no XTest on the display";
  XTestFakeMotionEvent(x_, -1, 70, 60, 0);
  XTestFakeButtonEvent(x_, 1, True, 0);
  XTestFakeButtonEvent(x_, 1, False, 0);
  XSync(x_, False);
  XEvent event;
  EXPECT_FALSE(XCheckWindowEvent(x_, later, ButtonPressMask, &event)) << "the click reached the owner's child";
}

TEST_F(OwnedDialogTest, AnOwnerThatDoesNotExistLeavesADialogOfItsOwn) {
  const ::Window gone = owner_;
  XDestroyWindow(x_, gone);
  XSync(x_, False);
  dialog_ = win::CreateDialogWindow(gone, {});
  win::Show(dialog_);
  EXPECT_TRUE(win::IsVisible(dialog_));
  EXPECT_TRUE(win::IsWindow(dialog_));
}

}  // namespace
