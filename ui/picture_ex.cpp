/*
 * Loads a picture, animated or still, and shows it through a canvas. LoadFromMemory sends GIF data
 * to LoadGif and the rest to LoadStill, and a successful load ends in PrepareCanvas, without which
 * StartPlayback does nothing. Two or more frames are drawn by a thread, a still picture at once,
 * and OnPaint copies the canvas to the window. The source bytes are borrowed for the load alone.
 * Call Discard before loading again, since LoadGif adds to the frames already held.
 */
#include "ui/picture_ex.h"

#include <cstring>

#include "resources/sign_in_resources.h"

namespace {

using platform::picture::Canvas;
using platform::picture::MulDiv;
using platform::picture::Picture;

constexpr std::uint32_t kScreenHeaderSize = 13;

bool HasGifSignature(const std::uint8_t* block, std::uint32_t size) {
  return size >= 6 && std::memcmp(block, "GIF", 3) == 0 &&
         (std::memcmp(block + 3, "87a", 3) == 0 || std::memcmp(block + 3, "89a", 3) == 0);
}

}  // namespace

// A 100 wide image in a 400 wide client starts at 150. One larger than the client gets a negative
// origin and overhangs both sides equally.
PicturePoint CenteredOrigin(int clientWidth, int clientHeight, int imageWidth, int imageHeight) {
  return {(clientWidth - imageWidth) / 2, (clientHeight - imageHeight) / 2};
}

CPictureEx::CPictureEx(PictureWindow& window) : window(window) {}

CPictureEx::~CPictureEx() { Discard(); }

bool CPictureEx::LoadFromResource(std::uint32_t id) {
  namespace resources = platform::resources;
  const resources::Resource* resource =
      resources::FindResource(sign_in_resources::ThisModule(), sign_in_resources::kTypeGif, id);
  if (resource == nullptr) return false;
  const std::uint8_t* bytes = resources::LoadResource(*resource);
  const std::size_t size = resources::SizeofResource(*resource);
  if (bytes == nullptr || size > UINT32_MAX) return false;
  // The load works on a copy of its own, as the resource's memory is not ours to parse.
  const std::vector<std::uint8_t> block(bytes, bytes + size);
  // The copy may go on return, because LoadFromMemory has cleared data by then on every path.
  return LoadFromMemory(block.data(), static_cast<std::uint32_t>(size));
}

bool CPictureEx::LoadFromMemory(const std::uint8_t* block, std::uint32_t size) {
  if (block == nullptr) return false;
  data = block;
  dataSize = size;
  if (!HasGifSignature(block, size)) {
    data = nullptr;
    return LoadStill(block, size, true);
  }
  isGif = true;
  return LoadGif(block);
}

bool CPictureEx::LoadGif(const std::uint8_t* block) {
  // A signature without a whole logical screen descriptor names no screen to read.
  if (dataSize < kScreenHeaderSize) {
    data = nullptr;
    return false;
  }
  const std::uint8_t flags = data[10];
  const std::uint32_t background = data[11];
  if ((flags & 0x80) != 0) {
    globalColorTableSize = 3u << ((flags & 7) + 1);
    const std::uint32_t entry = kScreenHeaderSize + 3 * background;
    // A background index past the table, or a table cut short, names no colour: keep white.
    if (3 * background + 3 <= globalColorTableSize && entry + 3 <= dataSize) {
      // Red goes into the low byte: the entry FF 80 00 becomes 0x000080FF.
      fillColor = data[entry] | data[entry + 1] << 8 | data[entry + 2] << 16;
    }
  }
  imageSize = {WordAt(6), WordAt(8)};
  readOffset = kScreenHeaderSize + globalColorTableSize;

  // The first pass only counts frames, up to the trailer or the first damaged block. It moves
  // readOffset, which is therefore set back before the second pass cuts the frames out.
  std::uint32_t count = 0;
  while (SkipGraphicBlock()) ++count;
  if (count == 0) {
    data = nullptr;
    return false;
  }
  // A single frame is decoded from the whole file and keeps the logical screen's size. isGif stays
  // true, so StartPlayback tells this case by the frame count.
  if (count == 1) {
    const std::uint32_t size = dataSize;
    data = nullptr;
    return LoadStill(block, size, false);
  }

  readOffset = kScreenHeaderSize + globalColorTableSize;
  while (auto extracted = ExtractFrame()) {
    auto picture = Picture::Decode(extracted->bytes.data(), extracted->bytes.size());
    // A frame the loader rejects is left out; the others still play.
    if (!picture) continue;
    frames.push_back({std::move(picture), extracted->width, extracted->height, extracted->left,
                      extracted->top, extracted->delay, extracted->disposal});
  }
  data = nullptr;
  if (frames.empty()) return false;
  return PrepareCanvas(imageSize.width, imageSize.height);
}

// With sizeFromDpi, 2540 units make an inch: a width of 5080 at 96 dpi gives 192 pixels.
bool CPictureEx::LoadStill(const std::uint8_t* block, std::uint32_t size, bool sizeFromDpi) {
  stillPicture = Picture::Decode(block, size);
  if (!stillPicture) return false;
  if (sizeFromDpi) {
    // The picture's size is known in hundredths of a millimetre; the screen's dpi makes pixels.
    // Kept as the picture's size too, or the still picture would be drawn into nothing.
    imageSize = {MulDiv(stillPicture->WidthHimetric(), window.DpiX(), 2540),
                 MulDiv(stillPicture->HeightHimetric(), window.DpiY(), 2540)};
  }
  return PrepareCanvas(imageSize.width, imageSize.height);
}

bool CPictureEx::PrepareCanvas(int width, int height) {
  if (window.Exists()) window.Resize(width, height);
  canvasDc = Canvas::Create(width, height);
  if (!canvasDc) return false;
  canvasReady = true;
  return true;
}

// True means that a still picture was drawn. Starting the animation thread returns false as well,
// and CLoadingView::Create does not use the result.
bool CPictureEx::StartPlayback() {
  if (!canvasReady) return false;
  if (isGif && frames.size() >= 2) {
    thread = std::make_unique<platform::threads::Thread>();
    if (!thread->CreateSuspended([this] { PlayFrames(); })) {
      // Dropped so that StopPlayback does not wait for a thread that was never created.
      thread.reset();
      return false;
    }
    thread->Resume();
    return false;
  }
  if (!stillPicture) return false;
  const platform::picture::Rect whole{0, 0, stillPicture->Width(), stillPicture->Height()};
  if (!canvasDc->DrawPicture(*stillPicture, whole, {0, 0, imageSize.width, imageSize.height})) {
    return false;
  }
  window.Invalidate();
  return true;
}

void CPictureEx::OnPaint(platform::window::Painter& painter) const {
  if (canvasDc) painter.DrawCanvas(*canvasDc, 0, 0);
}

// The thread is stopped before anything it draws with is released. The fields then go back to
// their starting values, so a further call or a new load finds a clean state.
void CPictureEx::Discard() {
  if (window.Exists()) window.Hide();
  StopPlayback();
  stillPicture.reset();
  frames.clear();
  canvasDc.reset();
  savedAreaDc.reset();
  data = nullptr;
  canvasReady = false;
  isGif = false;
  globalColorTableSize = 0;
  dataSize = 0;
  readOffset = 0;
  frameIndex = 0;
  stopRequested = false;
  fillColor = kWhite;
  imageSize = {};
}
