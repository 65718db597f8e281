#pragma once

#include <cstdint>

#include "platform/window/window.h"
#include "ui/picture_ex.h"

// The white view that covers the sign-in dialog while the page is on its way, with the loading
// animation in its centre.
class CLoadingView : private PictureWindow {
 public:
  CLoadingView() = default;
  CLoadingView(const CLoadingView&) = delete;
  CLoadingView& operator=(const CLoadingView&) = delete;
  ~CLoadingView() override;

  bool Create(const platform::window::Rect& rect, platform::window::Handle parent, int id);
  void CenterAnimation();
  platform::window::Handle Window() const { return window_; }

  std::uint32_t backgroundColor = 0x00FFFFFF;

 private:
  void FollowVisibility(bool shown);
  bool Exists() override;
  void Resize(int width, int height) override;
  void Invalidate() override;
  void Hide() override;
  int DpiX() override;
  int DpiY() override;

  platform::window::Handle window_ = 0;
  platform::window::Handle animationWindow_ = 0;

 public:
  CPictureEx animation{*this};
};
