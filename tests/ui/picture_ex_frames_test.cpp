// The GIF frame splitter of CPictureEx: the embedded animation, each block kind, and cut or
// damaged data (run under AddressSanitizer to catch any read past the data).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "gif_fixtures.h"
#include "resources/sign_in_resources.h"
#include "ui/picture_ex.h"

namespace {

using namespace fixtures;

// Copies the resource's bytes out of the module. A missing resource is recorded as a failure and
// gives an empty vector, because ASSERT macros cannot be used in a function that returns a value;
// callers that index into the result have to check its size first.
std::vector<std::uint8_t> EmbeddedAnimation() {
  const auto* resource = platform::resources::FindResource(sign_in_resources::ThisModule(), L"GIF", 1001);
  EXPECT_NE(resource, nullptr);
  if (resource == nullptr) return {};
  const auto* bytes = platform::resources::LoadResource(*resource);
  return {bytes, bytes + platform::resources::SizeofResource(*resource)};
}

struct Rectangle {
  int left, top, width, height;
};

TEST(EmbeddedAnimation, SplitsIntoTwelveFramesAsDrawn) {
  FakeWindow window;
  CPictureEx picture(window);
  ASSERT_TRUE(picture.LoadFromResource(1001));
  EXPECT_TRUE(picture.IsGif());
  EXPECT_EQ(picture.GetImageSize().width, 128);
  EXPECT_EQ(picture.GetImageSize().height, 128);
  EXPECT_EQ(picture.FillColor(), CPictureEx::kWhite);
  EXPECT_EQ(window.resizedWidth, 128);
  EXPECT_EQ(window.resizedHeight, 128);

  // One disposal per frame, in file order: 1 leaves the frame in place, 2 clears its rectangle
  // before the next one is drawn.
  const std::uint32_t disposals[] = {2, 2, 2, 2, 2, 1, 2, 1, 1, 2, 2, 1};
  const auto& frames = picture.Frames();
  ASSERT_EQ(frames.size(), 12u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    // Frames cover the whole screen unless listed below; frames 6, 8 and 9 are smaller and sit at
    // (7, 6), so their offsets must come from each frame's own image descriptor.
    Rectangle expected{0, 0, 128, 128};
    if (i == 6) expected = {7, 6, 114, 114};
    if (i == 8 || i == 9) expected = {7, 6, 115, 114};
    // Delays are in hundredths of a second, so 10 is 100 ms.
    EXPECT_EQ(frames[i].delay, 10u);
    EXPECT_EQ(frames[i].disposal, disposals[i]);
    EXPECT_EQ(frames[i].left, expected.left);
    EXPECT_EQ(frames[i].top, expected.top);
    EXPECT_EQ(frames[i].width, expected.width);
    EXPECT_EQ(frames[i].height, expected.height);
  }
}

TEST(EmbeddedAnimation, FileHasTheDescribedScreenAndFrameBlocks) {
  const auto gif = EmbeddedAnimation();
  // The head is a 6-byte signature and a 7-byte screen descriptor, 13 bytes, then 256 colours of 3
  // bytes each, 768 bytes.
  ASSERT_GT(gif.size(), 13u + 768u);
  EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
  EXPECT_EQ(gif[10], 0xF7);  // global table, 8-bit colour, 256 entries
  // The background index. Its colour starts at 13 + 3 * 150 = 463, and the three 0xFF bytes there
  // are the white that FillColor reports after loading.
  EXPECT_EQ(gif[11], 150);
  EXPECT_EQ(gif[13 + 3 * 150], 0xFF);
  EXPECT_EQ(gif[13 + 3 * 150 + 1], 0xFF);
  EXPECT_EQ(gif[13 + 3 * 150 + 2], 0xFF);
  // The looping extension directly follows the colour table. Its first 3 bytes are introducer,
  // label and length, so the 11 characters of the name lie at offsets 3 to 13.
  EXPECT_EQ(std::string(gif.begin() + 13 + 768 + 3, gif.begin() + 13 + 768 + 14), "NETSCAPE2.0");

  FakeWindow window;
  CPictureEx picture(window);
  // Split drives ExtractFrame directly, without the loader, so the stand-alone bytes of each frame
  // can be inspected.
  const auto frames = PictureExTestAccess::Split(picture, gif);
  ASSERT_EQ(frames.size(), 12u);
  for (const auto& frame : frames) {
    // Each stand-alone frame: the file's 13 + 768 head, its graphic control extension with the
    // transparent flag and index 150, an image without a local table, LZW code size 8.
    const std::size_t gce = 13 + 768;
    // The control extension takes 8 bytes, the image descriptor 10, the code size 1 and the
    // trailer 1, 20 in all. A longer frame therefore has image data too, and the fixed offsets
    // below stay inside it.
    ASSERT_GT(frame.bytes.size(), gce + 20);
    EXPECT_TRUE(std::equal(gif.begin(), gif.begin() + gce, frame.bytes.begin()));
    EXPECT_EQ(frame.bytes[gce], 0x21);
    EXPECT_EQ(frame.bytes[gce + 1], 0xF9);
    // Byte 3 of the control extension holds the flags, with transparency in bit 0; bytes 4 and 5
    // are the delay and byte 6 is the transparent index.
    EXPECT_EQ(frame.bytes[gce + 3] & 1, 1);
    EXPECT_EQ(frame.bytes[gce + 6], 150);
    EXPECT_EQ(frame.bytes[gce + 8], 0x2C);
    EXPECT_EQ(frame.bytes[gce + 8 + 9] & 0xC0, 0);  // no local table, not interlaced
    EXPECT_EQ(frame.bytes[gce + 8 + 10], 8);
    // The trailer is added by the splitter, since in the file the next frame follows here instead.
    EXPECT_EQ(frame.bytes.back(), 0x3B);
  }
}

TEST(EmbeddedAnimation, ResourceIsTheCommittedFileAndTheToolRedrawsIt) {
  // The test needs QRV_RESOURCES_DIR and QRV_MAKE_GIF in its environment: the directory of the
  // committed pictures and the command that draws them.
  const std::string dir = std::getenv("QRV_RESOURCES_DIR");
  // GLib allocates the contents, so they are copied and then released with g_free. On failure GLib
  // leaves a null pointer and length 0, which gives an empty vector next to the recorded failure.
  const auto read = [](const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    EXPECT_TRUE(g_file_get_contents(path.c_str(), &contents, &length, nullptr)) << path;
    std::vector<std::uint8_t> bytes(contents, contents + length);
    g_free(contents);
    return bytes;
  };
  EXPECT_EQ(EmbeddedAnimation(), read(dir + "/loading.gif"));

  // The random seed and the clock's tick count together keep the output directories of separate
  // runs apart.
  const auto out = (std::filesystem::temp_directory_path() /
                    ("qrv-gif-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                     "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
                       .string();
  std::filesystem::create_directories(out);
  const std::string command = std::string(std::getenv("QRV_MAKE_GIF")) + " " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Compared byte for byte, so the tool's output has to be deterministic, down to block order and
  // compression.
  EXPECT_EQ(read(out + "/loading.gif"), read(dir + "/loading.gif"));
  EXPECT_EQ(read(out + "/window_icon.gif"), read(dir + "/window_icon.gif"));
  std::filesystem::remove_all(out);
}

// gdk-pixbuf's own animation reader, stepped frame by frame on a virtual clock.
struct ReaderFrames {
  // Entry i of both vectors describes the same step; delays are in milliseconds here, not in
  // hundredths as in the GIF.
  std::vector<int> delays;
  std::vector<std::vector<guchar>> pixels;
};

// Takes `steps` samples by moving a clock value forward by each frame's delay, so no real time
// passes. The samples wrap round to the first frame if steps exceeds the number of frames.
ReaderFrames ReadWithGdkPixbuf(const std::vector<std::uint8_t>& gif, std::size_t steps) {
  ReaderFrames result;
  // With no destroy function the stream only borrows the bytes, so gif has to outlive it.
  GInputStream* stream = g_memory_input_stream_new_from_data(gif.data(), static_cast<gssize>(gif.size()), nullptr);
  GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  EXPECT_NE(animation, nullptr);
  if (animation == nullptr) return result;
  // GTimeVal and the functions taking it are deprecated in GLib, but this animation interface is
  // built on them.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GTimeVal clock{0, 0};
  GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &clock);
  for (std::size_t i = 0; i < steps; ++i) {
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
    GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(iter);
    const guchar* bytes = gdk_pixbuf_read_pixels(frame);
    result.delays.push_back(delay);
    // The pixbuf belongs to the iterator and may change on the next advance, so its pixels are
    // copied first.
    result.pixels.emplace_back(bytes, bytes + gdk_pixbuf_get_byte_length(frame));
    // Milliseconds to microseconds: a delay of 7 in the file is read as 70 ms and moves the clock
    // by 70000.
    g_time_val_add(&clock, static_cast<glong>(delay) * 1000);
    gdk_pixbuf_animation_iter_advance(iter, &clock);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(iter);
  g_object_unref(animation);
  return result;
}

TEST(FrameSplitter, AgreesWithGdkPixbufOnFramesAndDelays) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> gif;
  } cases[] = {{"embedded animation", EmbeddedAnimation()}, {"disposal fixture", DisposalGif(7)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow window;
    CPictureEx picture(window);
    ASSERT_TRUE(picture.LoadFromMemory(c.gif.data(), static_cast<std::uint32_t>(c.gif.size())));
    const auto& frames = picture.Frames();
    // One step more than the frames found, to see the animation wrap: with the fixture's 4 frames,
    // sample 4 must equal sample 0. A splitter that missed or invented a frame would put the wrap
    // elsewhere.
    const auto reader = ReadWithGdkPixbuf(c.gif, frames.size() + 1);
    ASSERT_EQ(reader.delays.size(), frames.size() + 1);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(reader.delays[i], static_cast<int>(frames[i].delay * 10)) << i;
      // The reader moved on each step, and only after as many steps as we found frames does
      // it come back to the first.
      if (i > 0) {
        EXPECT_NE(reader.pixels[i], reader.pixels[0]) << i;
      }
    }
    EXPECT_EQ(reader.pixels[frames.size()], reader.pixels[0]);
  }
}

// What loading `gif` must give. loads and isGif are separate because a file can have a GIF
// signature and still hold nothing to show; frames counts what the loader kept, and is 0 for a
// still picture.
struct BlockCase {
  const char* name;
  std::vector<std::uint8_t> gif;
  bool loads;
  bool isGif;
  std::size_t frames;
  bool still;
  std::uint32_t fillColor;
};

std::vector<BlockCase> BlockCases() {
  std::vector<BlockCase> cases;
  {
    GifBuilder gif(4, 4, Palette(), kW);
    // Looping and comment extensions stand outside any frame here, so they must be skipped without
    // adding to the count of three.
    gif.Looping(0).Comment("made by hand");
    gif.GraphicControl(10, 1, -1).Image(0, 0, Solid(4, 4, kR), 3);
    gif.GraphicControl(20, 2, -1).Image(0, 0, Solid(4, 4, kG), 3);
    gif.Comment("between frames").Looping(3);
    gif.GraphicControl(30, 0, -1).Image(0, 0, Solid(4, 4, kB), 3);
    cases.push_back({"extensions before and between frames", gif.Finish(), true, true, 3, false,
                     CPictureEx::kWhite});
  }
  {
    auto gif = TwoFrameStart();
    // The splitter yields four frames, the plain text with its control block being one of them;
    // the loader keeps the three that hold an image.
    gif.GraphicControl(10, 0, -1).PlainText("text").GraphicControl(10, 0, -1)
        .Image(0, 0, Solid(4, 4, kB), 3);
    cases.push_back({"plain text extension counts as a frame and is dropped by the loader",
                     gif.Finish(), true, true, 3, false, CPictureEx::kWhite});
  }
  {
    auto gif = TwoFrameStart();
    gif.GraphicControl(10, 0, -1)
        .Image(0, 0, Solid(4, 4, 1), 2, {kBlue, kYellow, kRed, kGreen});
    cases.push_back({"image with a local colour table", gif.Finish(), true, true, 3, false,
                     CPictureEx::kWhite});
  }
  {
    // The fill colour comes from the background index: kR selects 255, 0, 0, which is expected as
    // 0x000000FF because red is kept in the low byte.
    GifBuilder gif(4, 4, Palette(), kR);
    gif.Image(0, 0, Solid(4, 4, kG), 3);
    cases.push_back({"one graphic block is a still picture", gif.Finish(), true, true, 0, true,
                     0x000000FF});
  }
  {
    // Without a global table the background index has nothing to refer to, so white stays; the
    // images bring their own tables.
    GifBuilder gif(4, 4, {}, 0);
    gif.Image(0, 0, Solid(4, 4, 0), 2, {kRed, kGreen, kBlue, kYellow});
    gif.Image(0, 0, Solid(4, 4, 1), 2, {kRed, kGreen, kBlue, kYellow});
    cases.push_back({"no global colour table keeps white", gif.Finish(), true, true, 2, false,
                     CPictureEx::kWhite});
  }
  {
    // Palette() has five colours, so index 200 must not be looked up.
    GifBuilder gif(4, 4, Palette(), 200);
    gif.Image(0, 0, Solid(4, 4, kG), 3).Image(0, 0, Solid(4, 4, kB), 3);
    cases.push_back({"background index past the table keeps white", gif.Finish(), true, true, 2,
                     false, CPictureEx::kWhite});
  }
  {
    auto gif = TwoFrameStart();
    // An extension with a label the splitter does not know. The blue image after it is well formed
    // but not reached, so only the two frames before it count.
    gif.Raw({0x21, 0x77, 0x00});
    gif.GraphicControl(10, 0, -1).Image(0, 0, Solid(4, 4, kB), 3);
    cases.push_back({"an unknown block ends the frames", gif.Finish(), true, true, 2, false,
                     CPictureEx::kWhite});
  }
  {
    GifBuilder gif(4, 4, Palette(), kW);
    // A control block with no image after it makes no frame: the load fails, although the
    // signature has already marked the data as a GIF.
    gif.GraphicControl(10, 0, -1);
    cases.push_back({"no image at all", gif.Finish(), false, true, 0, false, CPictureEx::kWhite});
  }
  {
    auto gif = TwoFrameStart().Finish();
    // Index 4 is the '9' of "GIF89a". The changed signature sends the data past the splitter to
    // the general loader, which is expected to reject it.
    gif[4] = '8';  // "GIF88a"
    cases.push_back({"GIF with another version goes to the general loader", gif, false, false, 0,
                     false, CPictureEx::kWhite});
  }
  return cases;
}

TEST(FrameSplitter, ReadsEachBlockKind) {
  for (const auto& c : BlockCases()) {
    SCOPED_TRACE(c.name);
    FakeWindow window;
    CPictureEx picture(window);
    EXPECT_EQ(picture.LoadFromMemory(c.gif.data(), static_cast<std::uint32_t>(c.gif.size())), c.loads);
    EXPECT_EQ(picture.IsGif(), c.isGif);
    EXPECT_EQ(picture.Frames().size(), c.frames);
    EXPECT_EQ(picture.HasStillPicture(), c.still);
    EXPECT_EQ(picture.FillColor(), c.fillColor);
    if (c.still) {
      // For a still picture StartPlayback draws at once and returns true without starting the
      // animation; for an animation it returns false and IsPlaying becomes true.
      EXPECT_TRUE(picture.StartPlayback());
      EXPECT_FALSE(picture.IsPlaying());
      EXPECT_EQ(picture.Canvas()->PixelAt(1, 1), kGreenPixel);
    }
  }
}

TEST(FrameSplitter, FrameKeepsExtensionsBetweenItsControlBlockAndImage) {
  GifBuilder gif(4, 4, Palette(), kW);
  // A frame's slice starts at its control block and runs to the end of its image: the first
  // comment lies before that start and is dropped, the second lies inside and stays.
  gif.Comment("ignored before").GraphicControl(42, 3, kW).Comment("carried along");
  gif.Image(1, 2, Solid(3, 2, kR), 3);
  // This image has no control block, so it must not inherit the delay 42 or disposal 3 of the
  // frame before it.
  gif.Image(0, 0, Solid(4, 4, kB), 3);
  const auto bytes = gif.Finish();

  FakeWindow window;
  CPictureEx picture(window);
  const auto frames = PictureExTestAccess::Split(picture, bytes);
  ASSERT_EQ(frames.size(), 2u);
  const std::string first(frames[0].bytes.begin(), frames[0].bytes.end());
  EXPECT_NE(first.find("carried along"), std::string::npos);
  EXPECT_EQ(first.find("ignored before"), std::string::npos);
  EXPECT_EQ(frames[0].delay, 42u);
  EXPECT_EQ(frames[0].disposal, 3u);
  EXPECT_EQ(frames[0].width, 3);
  EXPECT_EQ(frames[0].left, 1);
  EXPECT_EQ(frames[0].top, 2);
  EXPECT_EQ(frames[0].height, 2);
  // Without a graphic control extension: no delay and no disposal.
  EXPECT_EQ(frames[1].delay, CPictureEx::kNoDelay);
  EXPECT_EQ(frames[1].disposal, 0u);
  EXPECT_EQ(frames[1].width, 4);
  for (const auto& frame : frames) {
    // Each split frame has to be a complete GIF of its own that the decoder accepts.
    EXPECT_NE(platform::picture::Picture::Decode(frame.bytes.data(), frame.bytes.size()), nullptr);
  }
}

// A frame split from any data is the file's head, one run of the file's own bytes and a
// trailer: never bytes from beyond the data, whatever the damage.
void ExpectFramesAreSlicesOf(const std::vector<std::uint8_t>& gif, std::size_t head) {
  // gif must hold at least `head` bytes, and its header must describe a head of that size, or the
  // comparisons below would run outside it.
  FakeWindow window;
  CPictureEx picture(window);
  for (const auto& frame : PictureExTestAccess::Split(picture, gif)) {
    ASSERT_GT(frame.bytes.size(), head);
    EXPECT_TRUE(std::equal(gif.begin(), gif.begin() + static_cast<long>(head), frame.bytes.begin()));
    EXPECT_EQ(frame.bytes.back(), 0x3B);
    const auto body = frame.bytes.begin() + static_cast<long>(head);
    // The search leaves out the last byte, the trailer, because the splitter appends it and it
    // need not follow the slice in the file.
    EXPECT_NE(std::search(gif.begin() + static_cast<long>(head), gif.end(), body, frame.bytes.end() - 1),
              gif.end());
  }
}

// Each prefix and each damaged copy sits in a buffer of exactly its size, so a read past the
// data is a heap overflow under AddressSanitizer; without it, every split frame must still be
// made of the data's own bytes.
void LoadEveryway(const std::vector<std::uint8_t>& gif, std::size_t fullFrames) {
  // gdk-pixbuf complains aloud about some damaged frames it then rejects; that is its business.
  const guint quiet = g_log_set_handler("GdkPixbuf", G_LOG_LEVEL_CRITICAL,
                                        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  // The splitter is asked directly only where the head it is given is the file's own.
  const std::size_t head = 13 + ((gif[10] & 0x80) != 0 ? 3u << ((gif[10] & 7) + 1) : 0);
  // Runs from the empty buffer up to and including the full length, so the undamaged file is
  // loaded as well.
  for (std::size_t length = 0; length <= gif.size(); ++length) {
    const std::vector<std::uint8_t> cut(gif.begin(), gif.begin() + static_cast<long>(length));
    FakeWindow window;
    CPictureEx picture(window);
    const bool loaded = picture.LoadFromMemory(cut.data(), static_cast<std::uint32_t>(cut.size()));
    // Cutting the end off can lose frames but must not produce extra ones.
    EXPECT_LE(picture.Frames().size(), fullFrames) << length;
    // Fewer than 13 bytes cannot hold the signature and the screen descriptor, so such data must
    // be refused.
    if (length < 13) {
      EXPECT_FALSE(loaded) << length;
    }
    if (length >= head) ExpectFramesAreSlicesOf(cut, head);
  }
  for (std::size_t at = 0; at < gif.size(); ++at) {
    // Values that mean something to the block reader: 0x00 ends a chain of sub-blocks, 0xFF is the
    // longest sub-block length, 0x21 starts an extension and 0x2C an image.
    for (const std::uint8_t value : {0x00, 0xFF, 0x21, 0x2C}) {
      std::vector<std::uint8_t> bad = gif;
      bad[at] = value;
      FakeWindow window;
      CPictureEx picture(window);
      // The result is not checked, since some damage still leaves a picture that loads; what
      // matters is that reading stays within the buffer.
      picture.LoadFromMemory(bad.data(), static_cast<std::uint32_t>(bad.size()));
      // Damage inside the head may change the colour table's flag or size, and then `head`,
      // computed from the whole file, would no longer fit the copy.
      if (at >= head) ExpectFramesAreSlicesOf(bad, head);
    }
  }
  g_log_remove_handler("GdkPixbuf", quiet);
}

TEST(FrameSplitter, CutOrDamagedDataNeverReadsPastItsEnd) {
  // Two plain frames, then the plain text and the image with a local table, make the four frames
  // that LoadEveryway takes as the upper limit.
  auto withEveryBlock = TwoFrameStart();
  withEveryBlock.Looping(0).Comment("c").GraphicControl(5, 2, 0).PlainText("t");
  withEveryBlock.GraphicControl(5, 0, -1).Image(1, 1, Solid(2, 2, 1), 2, {kRed, kBlue});
  LoadEveryway(withEveryBlock.Finish(), 4);
  LoadEveryway(DisposalGif(), 4);
}

TEST(FrameSplitter, EmbeddedAnimationCutAtEveryBlockEdge) {
  const auto gif = EmbeddedAnimation();
  FakeWindow window;
  CPictureEx picture(window);
  // The uncut file is split first, to learn from the frames' sizes where each one ends in it.
  const auto frames = PictureExTestAccess::Split(picture, gif);
  // Cut points: just before and after the end of each frame, inside each frame's head.
  std::size_t end = 13 + 768 + 19;
  // The 19 bytes after the head are the looping extension, so the first frame starts at 13 + 768 +
  // 19 = 800. The cuts before it fall in the signature, the screen descriptor, the colour table
  // and around that extension's end.
  std::vector<std::size_t> cuts{0, 6, 12, 13, 200, 13 + 768, end - 1, end, end + 5};
  for (const auto& frame : frames) {
    // A split frame is the head, its slice of the file and a trailer; taking away 781 and 1 leaves
    // the slice's length. A frame of 5000 bytes would move `end` on by 4218.
    end += frame.bytes.size() - (13 + 768) - 1;
    // Offset 1 leaves only the first byte of the next block, and 9 ends just after an 8-byte
    // control block, one byte into the image descriptor.
    for (const long delta : {-1, 0, 1, 9}) cuts.push_back(end + delta);
  }
  for (const std::size_t length : cuts) {
    // After the last frame only the trailer is left, so the cut at end + 9 lies past the file and
    // is skipped.
    if (length > gif.size()) continue;
    const std::vector<std::uint8_t> cut(gif.begin(), gif.begin() + static_cast<long>(length));
    CPictureEx cutPicture(window);
    cutPicture.LoadFromMemory(cut.data(), static_cast<std::uint32_t>(cut.size()));
    EXPECT_LE(cutPicture.Frames().size(), 12u) << length;
  }
}

}  // namespace
