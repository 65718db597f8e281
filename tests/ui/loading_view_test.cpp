// The loading view's animation plays while the view is shown and stops once it is hidden, so a
// dialog showing its page has no thread waking for frames nobody sees.
#include <gtest/gtest.h>

#include "platform/window/ui.h"
#include "platform/window/window.h"
#include "ui/loading_view.h"

namespace {

namespace win = platform::window;

TEST(LoadingView, TheAnimationPlaysOnlyWhileTheViewIsShown) {
  if (!win::InitializeUi()) GTEST_SKIP() << "no display";
  const win::Handle dialog = win::CreateDialogWindow(0, {});
  ASSERT_NE(dialog, 0u);
  {
    CLoadingView view;
    ASSERT_TRUE(view.Create({0, 0, 420, 500}, dialog, 100));
    win::Show(view.Window());
    EXPECT_TRUE(view.animation.IsPlaying());

    win::Hide(view.Window());
    EXPECT_FALSE(view.animation.IsPlaying());
    win::Hide(view.Window());
    EXPECT_FALSE(view.animation.IsPlaying());

    win::Show(view.Window());
    EXPECT_TRUE(view.animation.IsPlaying());
    win::Show(view.Window());
    EXPECT_TRUE(view.animation.IsPlaying());
  }
  win::DestroyWindow(dialog);
}

}  // namespace
