// The animation thread of CPictureEx and its stop.
#include "ui/picture_ex.h"

namespace {

constexpr std::uint32_t kStopWaitMilliseconds = 5000;

}  // namespace

std::uint32_t FrameWaitMilliseconds(std::uint32_t delay) { return delay < 5 ? 100 : delay * 10; }

bool CPictureEx::DrawFrame(const GifFrame& frame) {
  const auto& picture = *frame.picture;
  // GdkPixbuf lays a one-frame GIF out on its whole logical screen; the frame's own rectangle is
  // then the part to draw. A picture of the frame's size is drawn whole.
  const bool onScreen = picture.Width() == imageSize.width && picture.Height() == imageSize.height;
  const platform::picture::Rect source = onScreen
      ? platform::picture::Rect{frame.left, frame.top, frame.width, frame.height}
      : platform::picture::Rect{0, 0, picture.Width(), picture.Height()};
  return canvasDc->DrawPicture(picture, source, {frame.left, frame.top, frame.width, frame.height});
}

void CPictureEx::PlayFrames() {
  DisposeFrame(frames[frameIndex]);
  while (!stopRequested) {
    const GifFrame& frame = frames[frameIndex];
    if (frame.picture) {
      if (frame.disposal == 3) {
        savedAreaDc = canvasDc->SaveArea({frame.left, frame.top, frame.width, frame.height});
      }
      if (DrawFrame(frame)) window.Invalidate();
      if (stopRequested) return;
      // A frame without a delay waits about 49 days; the stop event still cuts that short.
      stopEvent.Wait(FrameWaitMilliseconds(frame.delay));
      if (stopRequested) return;
      DisposeFrame(frame);
    }
    if (++frameIndex == frames.size()) {
      frameIndex = 0;
      canvasDc->Fill(0, 0, imageSize.width, imageSize.height, fillColor);
    }
  }
}

void CPictureEx::DisposeFrame(const GifFrame& frame) {
  if (frame.disposal == 2) {
    canvasDc->Fill(frame.left, frame.top, frame.left + frame.width, frame.top + frame.height,
                   fillColor);
  } else if (frame.disposal == 3 && savedAreaDc) {
    canvasDc->Restore(*savedAreaDc, frame.left, frame.top);
    savedAreaDc.reset();
  }
}

void CPictureEx::StopPlayback() {
  stopRequested = true;
  stopEvent.Set();
  if (thread) {
    // The thread draws with the canvas and the pictures, so it is joined even when it overruns
    // the bound; releasing them under a running thread would crash it.
    if (!thread->Wait(kStopWaitMilliseconds)) thread->Wait();
    thread.reset();
  }
  stopEvent.Reset();
  stopRequested = false;
}
