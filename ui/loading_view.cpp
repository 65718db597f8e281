#include "ui/loading_view.h"

#include "platform/window/painter.h"
#include "platform/window/ui.h"
#include "resources/sign_in_resources.h"

namespace {
constexpr int kAnimationId = 0xFFFF;
constexpr int kBackgroundId = 0xFFFE;
}  // namespace

CLoadingView::~CLoadingView() {
  // Playback is stopped while its window still exists. The destroy message below discards again,
  // which then finds nothing left to release.
  animation.Discard();
  if (platform::window::IsWindow(window_)) platform::window::DestroyWindow(window_);
}

bool CLoadingView::Create(const platform::window::Rect& rect, platform::window::Handle parent, int id) {
  window_ = platform::window::CreateChild(parent, id, rect, [this](const platform::window::Message& message) {
    if (message.id == platform::window::kWmDestroy) animation.Discard();
    if (message.id == platform::window::kWmShowWindow) FollowVisibility(message.wParam != 0);
    return platform::window::DefaultMessageHandling(window_, message);
  });
  if (window_ == 0) return false;
  const platform::window::Rect client{0, 0, rect.Width(), rect.Height()};
  // The view paints nothing but its background colour; the animation paints itself above it.
  platform::window::CreateCanvasChild(
      window_, kBackgroundId, client,
      [this, client](platform::window::Painter& painter) { painter.FillRect(client, backgroundColor); });
  animationWindow_ = platform::window::CreateCanvasChild(
      window_, kAnimationId, client,
      [this](platform::window::Painter& painter) { animation.OnPaint(painter); });
  if (animation.LoadFromResource(sign_in_resources::kLoadingAnimationId)) animation.StartPlayback();
  return true;
}

// The animation's thread wakes at every frame; once the page covers the view it has nothing to
// draw for, so it plays only while the view is shown.
void CLoadingView::FollowVisibility(bool shown) {
  if (!shown) {
    animation.StopPlayback();
  } else if (!animation.IsPlaying()) {
    animation.StartPlayback();
  }
}

// Needs a loaded image, whose size is zero before that. A 100 by 100 image in a 600 by 400 view
// goes to (250, 150).
void CLoadingView::CenterAnimation() {
  const platform::window::Rect client = platform::window::GetWindowRect(window_);
  const CPictureEx::ImageSize size = animation.GetImageSize();
  const PicturePoint origin = CenteredOrigin(client.Width(), client.Height(), size.width, size.height);
  platform::window::MoveWindow(animationWindow_, origin.x, origin.y, size.width, size.height);
}

bool CLoadingView::Exists() { return platform::window::IsWindow(animationWindow_); }

void CLoadingView::Resize(int width, int height) {
  const platform::window::Rect at = platform::window::GetWindowRect(animationWindow_);
  platform::window::MoveWindow(animationWindow_, at.left, at.top, width, height);
}

// Called from the playback thread after each drawn frame, as well as from StartPlayback for a
// still picture.
void CLoadingView::Invalidate() { platform::window::InvalidateWindow(animationWindow_); }

void CLoadingView::Hide() { platform::window::Hide(animationWindow_); }

int CLoadingView::DpiX() { return platform::window::ScreenDpi(); }
int CLoadingView::DpiY() { return platform::window::ScreenDpi(); }
