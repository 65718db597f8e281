#include "ui/loading_view.h"

#include <cairo.h>

#include "platform/resources/resources.h"
#include "platform/window/ui.h"

namespace {
constexpr int kAnimationId = 0xFFFF;
constexpr int kBackgroundId = 0xFFFE;
}  // namespace

CLoadingView::~CLoadingView() {
  animation.Discard();
  if (platform::window::IsWindow(window_)) platform::window::DestroyWindow(window_);
}

bool CLoadingView::Create(const platform::window::Rect& rect, platform::window::Handle parent, int id) {
  window_ = platform::window::CreateChild(parent, id, rect, [this](const platform::window::Message& message) {
    if (message.id == platform::window::kWmDestroy) animation.Discard();
    return platform::window::DefaultMessageHandling(window_, message);
  });
  if (window_ == 0) return false;
  const platform::window::Rect client{0, 0, rect.Width(), rect.Height()};
  // The view paints nothing but its background colour; the animation paints itself above it.
  platform::window::CreateCanvasChild(window_, kBackgroundId, client, [this](void* context) {
    auto* cr = static_cast<cairo_t*>(context);
    cairo_set_source_rgb(cr, (backgroundColor & 0xFF) / 255.0, ((backgroundColor >> 8) & 0xFF) / 255.0,
                         ((backgroundColor >> 16) & 0xFF) / 255.0);
    cairo_paint(cr);
  });
  animationWindow_ = platform::window::CreateCanvasChild(
      window_, kAnimationId, client, [this](void* context) { animation.OnPaint(context); });
  if (animation.LoadFromResource(platform::resources::kLoadingAnimationId)) animation.StartPlayback();
  return true;
}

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

void CLoadingView::Invalidate() { platform::window::InvalidateWindow(animationWindow_); }

void CLoadingView::Hide() { platform::window::Hide(animationWindow_); }

int CLoadingView::DpiX() { return platform::window::ScreenDpi(); }
int CLoadingView::DpiY() { return platform::window::ScreenDpi(); }
