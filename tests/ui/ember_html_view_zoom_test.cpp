// The view's zoom as the browser has it after a navigation: what the browser's own scaling
// leaves of the dialog's scale, applied on every navigation.
#include <gtest/gtest.h>

#include <string>

#include "platform/window/ui.h"
#include "platform/window/window.h"
#include "ui/ember_html_view.h"

namespace {

namespace win = platform::window;

// Counts the committed navigations after the view has handled each.
class CountingView : public CEmberHtmlView {
 public:
  using CEmberHtmlView::browser;
  int committed = 0;

 protected:
  void OnNavigateComplete2(const std::wstring& url) override {
    CEmberHtmlView::OnNavigateComplete2(url);
    ++committed;
  }
};

TEST(EmberHtmlViewZoom, EachNavigationAppliesWhatTheBrowsersScalingLeaves) {
  if (!win::InitializeUi()) GTEST_SKIP() << "no display";
  // The display of the tests is at 96 dpi, so the browser scales by 1 and the zoom is the
  // dialog's whole scale.
  ASSERT_EQ(platform::browser::ResolutionScale(), 1.0);
  for (const auto& [dpi, percent] : {std::pair{120, 125}, std::pair{144, 150}, std::pair{96, 100}}) {
    SCOPED_TRACE(dpi);
    const win::Handle dialog = win::CreateDialogWindow(0, {});
    win::SetWindowSize(dialog, 420, 500);
    win::CreateChild(dialog, 1000, win::Rect{0, 0, 420, 500});
    win::Show(dialog);
    {
      CountingView view;
      ASSERT_TRUE(view.CreateOverPlaceholder(dialog));
      view.dpiScale = dpi / 96.0;
      for (int navigation = 1; navigation <= 2; ++navigation) {
        view.browser.SetZoomPercent(100);
        view.Navigate(L"data:text/html,<p>" + std::to_wstring(navigation) + L"</p>");
        ASSERT_TRUE(win::PumpUntil([&] { return view.committed >= navigation; }, 20000));
        EXPECT_EQ(view.browser.ZoomPercent(), percent) << "navigation " << navigation;
      }
    }
    win::DestroyWindow(dialog);
  }
}

}  // namespace
