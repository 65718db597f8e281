#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes GIF89a streams block by block. Used by qrv-make-gif for the committed pictures and by
// the tests to build small files with exactly the blocks a case needs.
namespace gif_writer {

struct Rgb {
  std::uint8_t red, green, blue;
};

// An image of palette indices, row by row.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// LZW code stream of the pixels, packed and cut into data sub-blocks with the terminator.
std::vector<std::uint8_t> LzwSubBlocks(const std::vector<std::uint8_t>& pixels, int minCodeSize);

class GifBuilder {
 public:
  // "GIF89a" (or the version given), the logical screen descriptor and, when the palette is not
  // empty, a global colour table; the palette is padded to a power of two entries.
  GifBuilder(int width, int height, const std::vector<Rgb>& palette, std::uint8_t background,
             const std::string& version = "89a");

  GifBuilder& Looping(std::uint16_t loopCount);
  GifBuilder& Comment(const std::string& text);
  GifBuilder& GraphicControl(std::uint16_t delay, int disposal, int transparentIndex);
  GifBuilder& PlainText(const std::string& text);
  // An image descriptor with its data; a non-empty local palette becomes a local colour table.
  GifBuilder& Image(int left, int top, const IndexedImage& image, int minCodeSize = 8,
                    const std::vector<Rgb>& localPalette = {});
  GifBuilder& Raw(const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> Finish();

 private:
  void Word(std::uint16_t value);
  void SubBlocks(const std::string& text);
  void ColorTable(const std::vector<Rgb>& palette);

  std::vector<std::uint8_t> bytes_;
};

// log2 of the colour table size less one, as the packed fields hold it.
int TableSizeBits(std::size_t entries);

}  // namespace gif_writer
