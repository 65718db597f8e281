// The pieces under the animation: the resources compiled into the program, the dialog
// template, picture decoding and the canvas.
#include <gtest/gtest.h>

#include "gif_fixtures.h"
#include "platform/picture/canvas.h"
#include "platform/picture/picture.h"
#include "platform/window/painter.h"
#include "resources/sign_in_resources.h"

namespace {

using namespace fixtures;
using platform::picture::Canvas;
using platform::picture::Picture;
namespace resources = platform::resources;

// A lookup matches on type and id together: 1001 exists as GIF but not as ICON, and 1002 the other
// way round. The type is compared without regard to case, so L"gif" finds what L"GIF" does.
TEST(Resources, FindsByTypeAndId) {
  const struct {
    const wchar_t* type;
    std::uint32_t id;
    bool found;
  } cases[] = {{L"GIF", 1001, true}, {L"gif", 1001, true}, {L"ICON", 1002, true},
               {L"GIF", 1002, false}, {L"ICON", 1001, false}, {L"PNG", 1001, false}, {L"GIF", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto* found = resources::FindResource(sign_in_resources::ThisModule(), c.type, c.id);
    ASSERT_EQ(found != nullptr, c.found);
    if (found == nullptr) continue;
    const auto* bytes = resources::LoadResource(*found);
    // More than six bytes must be there before the next line reads the first six.
    ASSERT_GT(resources::SizeofResource(*found), 6u);
    // This runs for the ICON row too, so the icon's data is itself a GIF and not the Windows icon
    // format.
    EXPECT_EQ(std::string(bytes, bytes + 6), "GIF89a");
  }
  // The ICON row above has already asserted that this resource exists, and a failed ASSERT leaves
  // the test, so the pointer can be used here without another check.
  const auto* icon = resources::FindResource(sign_in_resources::ThisModule(), L"ICON", 1002);
  const auto picture = Picture::Decode(resources::LoadResource(*icon), resources::SizeofResource(*icon));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->Width(), 32);
  EXPECT_EQ(picture->Height(), 32);
}

TEST(Resources, SignInDialogTemplate) {
  EXPECT_EQ(resources::FindDialogTemplate(sign_in_resources::ThisModule(), 999), nullptr);
  const auto* dialog = resources::FindDialogTemplate(sign_in_resources::ThisModule(), 1000);
  ASSERT_NE(dialog, nullptr);
  // 0x80000000 + 0x00C00000 + 0x00080000 + 0x80 + 0x40, in the order of the names at the end of
  // the line.
  EXPECT_EQ(dialog->style, 0x80C800C0u);  // popup, caption, system menu, modal frame, set font
  EXPECT_EQ(dialog->extendedStyle, 0u);
  EXPECT_EQ(dialog->width, 262);
  EXPECT_EQ(dialog->height, 235);
  EXPECT_EQ(dialog->caption, L"Dialog");
  EXPECT_EQ(dialog->fontFace, L"Tahoma");
  EXPECT_EQ(dialog->fontPointSize, 9);
  // An ASSERT and not an EXPECT, because the next line indexes the first control.
  ASSERT_EQ(dialog->controls.size(), 1u);
  const auto& control = dialog->controls[0];
  EXPECT_EQ(control.id, 1000u);
  EXPECT_EQ(control.className, L"Static");
  EXPECT_EQ(control.style, 0x50020000u);  // child, visible, group
  EXPECT_EQ(control.x, 7);
  EXPECT_EQ(control.y, 7);
  // The control fills the dialog but for a margin of 7 on each side: 262 - 2 * 7 = 248 across and
  // 235 - 2 * 7 = 221 down.
  EXPECT_EQ(control.width, 248);
  EXPECT_EQ(control.height, 221);
}

TEST(Picture, DecodesAndMeasures) {
  const auto gif = GifBuilder(5, 3, Palette(), kW).Image(0, 0, Solid(5, 3, kR), 3).Finish();
  const auto picture = Picture::Decode(gif.data(), gif.size());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->Width(), 5);
  EXPECT_EQ(picture->Height(), 3);
  // A HIMETRIC unit is a hundredth of a millimetre, 2540 to the inch: 5 * 2540 / 96 = 132.3 gives
  // 132, and 3 * 2540 / 96 = 79.4 gives 79.
  EXPECT_EQ(picture->WidthHimetric(), 132);  // 5 px at 96 dpi
  EXPECT_EQ(picture->HeightHimetric(), 79);
  // A GIF's header and screen descriptor take 13 bytes and an image descriptor 10 more, so 20
  // bytes cannot hold an image. Cut-off data gives null, as empty data does.
  EXPECT_EQ(Picture::Decode(gif.data(), 20), nullptr);
  EXPECT_EQ(Picture::Decode(nullptr, 0), nullptr);
}

TEST(Picture, MulDivRoundsHalvesAwayFromZero) {
  // The way back from HIMETRIC to pixels: 132 * 96 / 2540 = 4.99, which rounds to the 5 pixels the
  // width came from; cutting off the fraction would lose one.
  EXPECT_EQ(platform::picture::MulDiv(132, 96, 2540), 5);
  EXPECT_EQ(platform::picture::MulDiv(3, 1, 2), 2);
  EXPECT_EQ(platform::picture::MulDiv(-3, 1, 2), -2);
  // A zero divisor answers 0 and does not trap.
  EXPECT_EQ(platform::picture::MulDiv(1, 1, 0), 0);
}

TEST(Canvas, DrawsFillsSavesAndRestores) {
  EXPECT_EQ(Canvas::Create(0, 4), nullptr);
  const auto canvas = Canvas::Create(8, 8);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->PixelAt(0, 0), 0u);
  ASSERT_TRUE(canvas->Fill(0, 0, 8, 8, 0x000000FF));  // red, as 0x00BBGGRR
  EXPECT_EQ(canvas->PixelAt(7, 7), kRedPixel);

  // A 2 x 2 picture, green but transparent on its right column, drawn scaled into 4 x 4.
  IndexedImage image = Solid(2, 2, kG);
  // Pixels lie row by row, so in a 2 x 2 image indexes 1 and 3 are the right column. The graphic
  // control below makes kW the transparent colour.
  image.pixels[1] = image.pixels[3] = kW;
  const auto gif = GifBuilder(2, 2, Palette(), kW).GraphicControl(0, 0, kW).Image(0, 0, image, 3).Finish();
  const auto picture = Picture::Decode(gif.data(), gif.size());
  ASSERT_NE(picture, nullptr);
  // Taken before the drawing, so that Restore can bring the red back later. These rectangles are
  // x, y, width and height, whereas Fill takes left, top, right and bottom edges.
  const auto saved = canvas->SaveArea({2, 2, 4, 4});
  ASSERT_NE(saved, nullptr);
  // Each source pixel covers 2 x 2 on the canvas: the green column lands on x 2 and 3, the
  // transparent one on x 4 and 5. The points (1, 1) and (6, 2) checked below lie just beyond the
  // target's span of 2 to 5.
  ASSERT_TRUE(canvas->DrawPicture(*picture, {0, 0, 2, 2}, {2, 2, 4, 4}));
  EXPECT_EQ(canvas->PixelAt(2, 2), kGreenPixel);
  EXPECT_EQ(canvas->PixelAt(5, 5), kRedPixel);  // transparent: the canvas shows through
  EXPECT_EQ(canvas->PixelAt(1, 1), kRedPixel);  // outside the target
  EXPECT_EQ(canvas->PixelAt(6, 2), kRedPixel);
  // A target without width is refused with false, unlike the empty Fill further down, which
  // succeeds and changes nothing.
  EXPECT_FALSE(canvas->DrawPicture(*picture, {0, 0, 2, 2}, {0, 0, 0, 4}));

  ASSERT_TRUE(canvas->Restore(*saved, 2, 2));
  EXPECT_EQ(canvas->PixelAt(2, 2), kRedPixel);
  EXPECT_TRUE(canvas->Fill(3, 3, 3, 8, 0));  // empty rectangle: nothing
  EXPECT_EQ(canvas->PixelAt(3, 3), kRedPixel);

}

// A window's paint: a filled rectangle, then a canvas copied over it whose transparent pixels
// replace what lay there, as the animation's frame replaces the one before.
TEST(Painter, FillsAndCopiesCanvasesReplacingWhatLiesThere) {
  const auto source = Canvas::Create(3, 3);
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->Fill(0, 0, 2, 3, 0x0000FF00));  // green; the right column stays clear
  const auto screen = Canvas::Create(10, 10);
  ASSERT_NE(screen, nullptr);
  // The rectangle's right and bottom edges are excluded, so {1, 1, 9, 9} paints 1 to 8 both ways.
  // The 3 x 3 canvas placed at (4, 5) then covers x 4 to 6 and y 5 to 7.
  ASSERT_TRUE(platform::window::PaintOnto(*screen, [&](platform::window::Painter& painter) {
    painter.FillRect({1, 1, 9, 9}, 0x000000FF);
    painter.DrawCanvas(*source, 4, 5);
  }));
  const struct {
    const char* name;
    int x, y;
    std::uint32_t pixel;
  } cases[] = {
      {"before the fill", 0, 0, 0u},
      {"the fill's last pixel", 8, 8, kRedPixel},
      {"right and bottom excluded", 9, 9, 0u},
      {"the canvas's corner", 4, 5, kGreenPixel},
      {"the canvas's last row", 5, 7, kGreenPixel},
      {"its clear column replaces the fill", 6, 6, 0u},
      {"below the canvas", 4, 8, kRedPixel},
  };
  // The row at (6, 6) tells copying from blending: it falls on the source's clear column and must
  // read 0, where DrawPicture would have let the red show through.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(screen->PixelAt(c.x, c.y), c.pixel);
  }
}

}  // namespace
