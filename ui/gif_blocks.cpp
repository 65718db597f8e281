// The GIF frame splitter of CPictureEx: block kinds and lengths, skipping, and cutting one
// frame out as a stand-alone GIF. Every read stays inside [data, data + dataSize).
#include "ui/picture_ex.h"

namespace {

constexpr std::uint32_t kScreenHeaderSize = 13;
constexpr std::uint8_t kTrailer = 0x3B;

}  // namespace

// Low byte first: 2C 01 reads as 300. The caller must have made sure that position + 1 lies inside
// the data.
std::uint16_t CPictureEx::WordAt(std::uint32_t position) const {
  return static_cast<std::uint16_t>(data[position] | data[position + 1] << 8);
}

// Null data, a position at the end and a cut-off extension all give Unrecognized, so a walk over
// the blocks needs no bounds check of its own before asking.
CPictureEx::BlockKind CPictureEx::BlockKindAt(std::uint32_t position) const {
  if (data == nullptr || position >= dataSize) return BlockKind::Unrecognized;
  switch (data[position]) {
    case 0x2C:
      return BlockKind::ImageDescriptor;
    case kTrailer:
      return BlockKind::Trailer;
    case 0x21:
      if (position + 1 >= dataSize) return BlockKind::Unrecognized;
      switch (data[position + 1]) {
        case 0xFF:
          return BlockKind::ApplicationExtension;
        case 0xFE:
          return BlockKind::CommentExtension;
        case 0xF9:
          return BlockKind::GraphicControlExtension;
        case 0x01:
          return BlockKind::PlainTextExtension;
        default:
          return BlockKind::Unrecognized;
      }
    default:
      return BlockKind::Unrecognized;
  }
}

// Counts the size bytes and the closing zero as well: 02 AA BB 00 gives 3 + 1 = 4. A chain that
// leaves the data before its zero gives nullopt. The 64-bit position keeps the sums from wrapping.
std::optional<std::uint32_t> CPictureEx::SubBlockChainLength(std::uint64_t position) const {
  std::uint64_t length = 0;
  while (position < dataSize) {
    const std::uint32_t size = data[position];
    length += size + 1;
    position += size + 1;
    if (size == 0) return static_cast<std::uint32_t>(length);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> CPictureEx::BlockLengthAt(std::uint32_t position) const {
  // Fixed part of the block, and where its sub-block chain begins (0: it has none).
  std::uint64_t fixed = 0;
  switch (BlockKindAt(position)) {
    case BlockKind::ApplicationExtension:
      // Introducer, label, size byte and 11 bytes of identifier; a following chain 03 01 00 00 00
      // adds 5, for a length of 19.
      fixed = 14;
      break;
    case BlockKind::CommentExtension:
      fixed = 2;
      break;
    case BlockKind::GraphicControlExtension:
      if (std::uint64_t{position} + 8 > dataSize) return std::nullopt;
      return 8;
    case BlockKind::PlainTextExtension:
      // Introducer, label, size byte and 12 bytes of text grid settings.
      fixed = 15;
      break;
    case BlockKind::ImageDescriptor: {
      // The descriptor's flags byte sits at +9, the LZW minimum code size after the table.
      if (std::uint64_t{position} + 10 > dataSize) return std::nullopt;
      const std::uint8_t flags = data[position + 9];
      // Ten descriptor bytes, the LZW byte and, if bit 7 is set, the local colour table: flags
      // 0x81 give 3 << 2 = 12 table bytes, so 23.
      fixed = 11 + ((flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0u);
      break;
    }
    case BlockKind::Trailer:
      return 1;
    case BlockKind::Unrecognized:
      return std::nullopt;
  }
  // This start may lie past the end of the data; the chain then has no length and the block is
  // refused.
  const auto chain = SubBlockChainLength(std::uint64_t{position} + fixed);
  if (!chain) return std::nullopt;
  const std::uint64_t length = fixed + *chain;
  if (position + length > dataSize) return std::nullopt;
  return static_cast<std::uint32_t>(length);
}

// readOffset moves only on success and then stands at most at dataSize, where BlockKindAt gives
// Unrecognized.
bool CPictureEx::SkipBlock() {
  if (data == nullptr) return false;
  const auto length = BlockLengthAt(readOffset);
  if (!length || std::uint64_t{readOffset} + *length > dataSize) return false;
  readOffset += *length;
  return true;
}

// True says only that no application or comment extension stands here. It may be the trailer or
// the end of the data, so callers look at the kind again.
bool CPictureEx::SkipExtensionsBeforeGraphic() {
  for (;;) {
    const BlockKind kind = BlockKindAt(readOffset);
    if (kind != BlockKind::ApplicationExtension && kind != BlockKind::CommentExtension) return true;
    if (!SkipBlock()) return false;
  }
}

bool CPictureEx::SkipToImage() {
  for (;;) {
    const BlockKind kind = BlockKindAt(readOffset);
    if (kind == BlockKind::ImageDescriptor || kind == BlockKind::PlainTextExtension) return true;
    if (kind == BlockKind::Unrecognized || kind == BlockKind::Trailer) return false;
    if (!SkipBlock()) return false;
  }
}

// On failure readOffset may already have moved past some blocks; LoadGif sets it back before its
// second pass.
bool CPictureEx::SkipGraphicBlock() {
  if (data == nullptr) return false;
  if (!SkipExtensionsBeforeGraphic()) return false;
  const BlockKind kind = BlockKindAt(readOffset);
  if (kind == BlockKind::Unrecognized || kind == BlockKind::Trailer) return false;
  if (!BlockLengthAt(readOffset)) return false;
  if (kind == BlockKind::GraphicControlExtension) {
    if (!SkipBlock() || !SkipToImage()) return false;
  }
  return SkipBlock();
}

// Takes the same path through the blocks as SkipGraphicBlock, so both passes of LoadGif meet the
// same frames.
std::optional<CPictureEx::ExtractedFrame> CPictureEx::ExtractFrame() {
  ExtractedFrame frame;
  if (data == nullptr || !SkipExtensionsBeforeGraphic()) return std::nullopt;
  const BlockKind first = BlockKindAt(readOffset);
  if (first == BlockKind::Unrecognized || first == BlockKind::Trailer) return std::nullopt;

  const std::uint32_t start = readOffset;
  if (!BlockLengthAt(start)) return std::nullopt;
  if (first == BlockKind::GraphicControlExtension) {
    frame.delay = WordAt(start + 4);
    // Disposal is bits 2 to 4 of the flags: 0x09 gives 2, on which DisposeFrame fills the frame's
    // area.
    frame.disposal = (data[start + 3] >> 2) & 7;
    if (!SkipBlock() || !SkipToImage()) return std::nullopt;
  }
  if (BlockKindAt(readOffset) == BlockKind::ImageDescriptor) {
    // A valid length means the whole descriptor lies inside the data.
    if (!BlockLengthAt(readOffset)) return std::nullopt;
    frame.left = WordAt(readOffset + 1);
    frame.top = WordAt(readOffset + 3);
    frame.width = WordAt(readOffset + 5);
    frame.height = WordAt(readOffset + 7);
  }
  if (!SkipBlock()) return std::nullopt;

  // The frame becomes a GIF of its own: the file's header, screen and colour table, the span
  // from its graphic control extension to the end of its image data, and a trailer.
  const std::uint32_t head = kScreenHeaderSize + globalColorTableSize;
  const std::uint32_t span = readOffset - start;
  frame.bytes.reserve(head + span + 1);
  // The head lies inside the data, because LoadGif starts readOffset right after it and a whole
  // block was found from there on.
  frame.bytes.insert(frame.bytes.end(), data, data + head);
  frame.bytes.insert(frame.bytes.end(), data + start, data + readOffset);
  frame.bytes.push_back(kTrailer);
  return frame;
}
