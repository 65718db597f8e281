/*
 * Builds GIF files in memory, block by block. GifBuilder's constructor writes the header and the
 * global colour table, the chained calls append extensions and images in the order they are made,
 * and Finish adds the trailer and hands the bytes over. Image data passes through LzwSubBlocks,
 * which checks the pixels, has LzwCodes compress them through BitPacker, and cuts the result into
 * length-prefixed blocks. The builder does not check the order of blocks, so the caller has to
 * keep to the format's.
 */
#include "resources/gif_writer.h"

#include <algorithm>
#include <stdexcept>

namespace gif_writer {
namespace {

constexpr int kMaxCodeBits = 12;
constexpr int kMaxCodes = 1 << kMaxCodeBits;

// Packs codes lowest bit first, as GIF wants. Putting 4, 1 and 5 at 3 bits each gives 4 + (1 << 3)
// + (5 << 6) = 0x14C: byte 0x4C goes out and one bit stays. At most 7 bits are left over before a
// code of up to 12 is added, so 32 bits suffice. A code must fit its width, or it would spill into
// its neighbour.
class BitPacker {
 public:
  void Put(unsigned code, int width) {
    accumulator_ |= static_cast<std::uint32_t>(code) << bitCount_;
    bitCount_ += width;
    while (bitCount_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(accumulator_ & 0xFF));
      accumulator_ >>= 8;
      bitCount_ -= 8;
    }
  }
  std::vector<std::uint8_t> Flush() {
    // The unused high bits of the last byte are zero.
    if (bitCount_ > 0) bytes_.push_back(static_cast<std::uint8_t>(accumulator_ & 0xFF));
    bitCount_ = 0;
    accumulator_ = 0;
    return std::move(bytes_);
  }

 private:
  std::uint32_t accumulator_ = 0;
  int bitCount_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// Extends the current string while the table knows it, and otherwise emits its code and adds the
// longer string. With a code size of 2, clear is 4, end is 5 and the first new code is 6, so
// pixels 1, 1, 1 give the codes 4, 1, 6, 5, which pack into the bytes 0x8C, 0x0B.
std::vector<std::uint8_t> LzwCodes(const std::vector<std::uint8_t>& pixels, int minCodeSize) {
  const unsigned clear = 1u << minCodeSize;
  const unsigned end = clear + 1;
  // (prefix code, next byte) -> code; 0 marks an absent entry, as no added code is that low.
  std::vector<std::uint16_t> table(static_cast<std::size_t>(kMaxCodes) * 256, 0);
  unsigned next = end + 1;
  int width = minCodeSize + 1;
  BitPacker out;

  const auto restart = [&] {
    std::fill(table.begin(), table.end(), 0);
    next = end + 1;
    width = minCodeSize + 1;
  };
  out.Put(clear, width);
  if (pixels.empty()) {
    out.Put(end, width);
    return out.Flush();
  }
  unsigned prefix = pixels[0];
  for (std::size_t i = 1; i < pixels.size(); ++i) {
    const std::uint8_t c = pixels[i];
    const std::size_t key = static_cast<std::size_t>(prefix) * 256 + c;
    if (table[key] != 0) {
      prefix = table[key];
      continue;
    }
    out.Put(prefix, width);
    if (next < kMaxCodes) {
      // With a code size of 2, handing out code 7 leaves the width at 3, and handing out code 8
      // raises it to 4.
      table[key] = static_cast<std::uint16_t>(next++);
      // The decoder adds each entry one code later, so the width grows one code later too.
      if (next > (1u << width) && width < kMaxCodeBits) ++width;
    } else {
      // The table is full. The clear code must go out at the old width, because the decoder resets
      // only after reading it. The pixel in hand is not lost: it starts the first string of the
      // new table.
      out.Put(clear, width);
      restart();
    }
    prefix = c;
  }
  out.Put(prefix, width);
  // Reading that last code makes the decoder add one more entry, which may widen the end code.
  if (next == (1u << width) && width < kMaxCodeBits) ++width;
  out.Put(end, width);
  return out.Flush();
}

}  // namespace

std::vector<std::uint8_t> LzwSubBlocks(const std::vector<std::uint8_t>& pixels, int minCodeSize) {
  // Pixels must lie below the clear code: with a code size of 2 the values 0 to 3 are allowed, and
  // a 4 would read as clear.
  if (minCodeSize < 2 || minCodeSize > 8) throw std::invalid_argument("LZW minimum code size");
  for (const auto p : pixels) {
    if (p >= (1u << minCodeSize)) throw std::invalid_argument("pixel outside the code size");
  }
  const auto codes = LzwCodes(pixels, minCodeSize);
  std::vector<std::uint8_t> blocks;
  // A block's length is a single byte, so 300 bytes become blocks of 255 and 45, followed by the
  // zero that ends the series.
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
    blocks.push_back(static_cast<std::uint8_t>(n));
    blocks.insert(blocks.end(), codes.begin() + static_cast<long>(at),
                  codes.begin() + static_cast<long>(at + n));
  }
  blocks.push_back(0);
  return blocks;
}

// Gives the size field n of a colour table, which stands for 2 << n entries. Five colours give 2,
// a table of 8; up to two colours give 0, and the field stops at 7, for 256.
int TableSizeBits(std::size_t entries) {
  int bits = 0;
  while ((std::size_t{2} << bits) < entries && bits < 7) ++bits;
  return bits;
}

GifBuilder::GifBuilder(int width, int height, const std::vector<Rgb>& palette,
                       std::uint8_t background, const std::string& version) {
  const std::string signature = "GIF" + version;
  bytes_.assign(signature.begin(), signature.end());
  Word(static_cast<std::uint16_t>(width));
  Word(static_cast<std::uint16_t>(height));
  // The top bit announces a global colour table and the low three bits hold its size: five colours
  // give 0xF2.
  const std::uint8_t flags =
      palette.empty() ? 0x70 : static_cast<std::uint8_t>(0x80 | 0x70 | TableSizeBits(palette.size()));
  bytes_.push_back(flags);
  bytes_.push_back(background);
  bytes_.push_back(0);
  if (!palette.empty()) ColorTable(palette);
}

// A loop count of 0 means endless repetition.
GifBuilder& GifBuilder::Looping(std::uint16_t loopCount) {
  Raw({0x21, 0xFF, 11});
  const std::string id = "NETSCAPE2.0";
  bytes_.insert(bytes_.end(), id.begin(), id.end());
  Raw({3, 1});
  Word(loopCount);
  bytes_.push_back(0);
  return *this;
}

GifBuilder& GifBuilder::Comment(const std::string& text) {
  Raw({0x21, 0xFE});
  SubBlocks(text);
  return *this;
}

// Applies to the image that follows, so it has to be called before Image. The delay is in
// hundredths of a second. A negative index means no transparency; disposal 2 with a transparent
// colour gives the flag byte 9.
GifBuilder& GifBuilder::GraphicControl(std::uint16_t delay, int disposal, int transparentIndex) {
  const bool transparent = transparentIndex >= 0;
  Raw({0x21, 0xF9, 4, static_cast<std::uint8_t>(((disposal & 7) << 2) | (transparent ? 1 : 0))});
  Word(delay);
  bytes_.push_back(static_cast<std::uint8_t>(transparent ? transparentIndex : 0));
  bytes_.push_back(0);
  return *this;
}

GifBuilder& GifBuilder::PlainText(const std::string& text) {
  // Grid at (0, 0), 8 x 8 cells of 8 x 8 pixels, foreground 1 on background 0.
  Raw({0x21, 0x01, 12, 0, 0, 0, 0, 64, 0, 64, 0, 8, 8, 1, 0});
  SubBlocks(text);
  return *this;
}

GifBuilder& GifBuilder::Image(int left, int top, const IndexedImage& image, int minCodeSize,
                              const std::vector<Rgb>& localPalette) {
  bytes_.push_back(0x2C);
  Word(static_cast<std::uint16_t>(left));
  Word(static_cast<std::uint16_t>(top));
  Word(static_cast<std::uint16_t>(image.width));
  Word(static_cast<std::uint16_t>(image.height));
  bytes_.push_back(localPalette.empty()
                       ? 0
                       : static_cast<std::uint8_t>(0x80 | TableSizeBits(localPalette.size())));
  if (!localPalette.empty()) ColorTable(localPalette);
  // The decoder derives its clear and end codes from this byte, so it must be the same size the
  // data below is packed with.
  bytes_.push_back(static_cast<std::uint8_t>(minCodeSize));
  const auto data = LzwSubBlocks(image.pixels, minCodeSize);
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return *this;
}

GifBuilder& GifBuilder::Raw(const std::vector<std::uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Moves the bytes out, so this is the builder's last call.
std::vector<std::uint8_t> GifBuilder::Finish() {
  bytes_.push_back(0x3B);
  return std::move(bytes_);
}

// GIF stores numbers low byte first: 300 becomes 0x2C, 0x01.
void GifBuilder::Word(std::uint16_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

// An empty text writes just the terminating zero.
void GifBuilder::SubBlocks(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, text.size() - at);
    bytes_.push_back(static_cast<std::uint8_t>(n));
    bytes_.insert(bytes_.end(), text.begin() + static_cast<long>(at),
                  text.begin() + static_cast<long>(at + n));
  }
  bytes_.push_back(0);
}

void GifBuilder::ColorTable(const std::vector<Rgb>& palette) {
  // The table must have exactly the size announced in the flags, so missing entries are filled
  // with black: five colours are written as eight entries, 24 bytes. Colours beyond 256 are
  // dropped.
  const std::size_t entries = std::size_t{2} << TableSizeBits(palette.size());
  for (std::size_t i = 0; i < entries; ++i) {
    const Rgb c = i < palette.size() ? palette[i] : Rgb{0, 0, 0};
    Raw({c.red, c.green, c.blue});
  }
}

}  // namespace gif_writer
