/*
 * Turns an XzError into a Status that carries its message. The texts sit in one table indexed by
 * the enum's value, and a compile-time check ties the table's order and length to the enum.
 * xzError() looks up the row and fills the text's placeholders with the caller's arguments, in
 * order.
 */
#include "patcher/xz/xz_error.h"

#include <iterator>
#include <string>

namespace patcher::xz {
namespace {

// The lookup goes by position alone; `error` is there for the compile-time check to compare with
// the row number.
struct ErrorText {
  XzError error;
  const char* text;
};

// A new error needs its row at the same place here as in the enum. Texts with %d or %v expect that
// many arguments from the caller, in the order in which they appear.
constexpr ErrorText kErrorTexts[] = {
    {XzError::kOutOfMemory, "xz: out of memory"},

    {XzError::kStreamPadding, "xz: padding (4 zero bytes) encountered"},

    {XzError::kHeaderMagic, "xz: invalid header magic bytes"},
    {XzError::kHeaderChecksum, "xz: invalid checksum for file header"},
    {XzError::kInvalidFlags, "xz: invalid flags"},

    {XzError::kBlockHeaderChecksum, "xz: checksum error for block header"},
    {XzError::kReservedBlockFlags, "xz: reserved block header flags set"},
    {XzError::kUvarintOverflow, "xz: uvarint overflows 64-bit unsigned integer"},
    {XzError::kBlockSizeOverflow, "xz: size overflow in block header"},
    {XzError::kFilterCount, "xz: unsupported filter count"},
    {XzError::kFilterId, "xz: invalid filter id"},
    {XzError::kReservedFilterId, "xz: reserved filter id in block stream header"},
    {XzError::kFilterPropertiesSize, "xz: wrong LZMA2 filter size"},
    {XzError::kDictSizeProperty, "xz: wrong LZMA2 dictionary size property"},
    // The same text as stream padding, on purpose: it is the documented one.
    {XzError::kBlockHeaderPadding, "xz: padding (4 zero bytes) encountered"},
    {XzError::kBlockHeaderFieldsTooLong, "xz: block header fields run past its size"},

    {XzError::kChunkControl, "lzma: unsupported chunk header byte"},
    {XzError::kChunkOrder, "lzma: unexpected chunk type"},
    {XzError::kLzmaProperties, "lzma: invalid properties code"},
    {XzError::kRangeDecoderStart, "lzma: range decoder cannot start: invalid first bytes"},
    {XzError::kMatchDistance, "lzma: match distance out of range"},
    {XzError::kDataAfterEndMarker, "lzma: data after end of stream marker"},
    {XzError::kChunkUncompressedSize, "lzma: wrong uncompressed data size"},
    {XzError::kChunkCompressedSize, "lzma: wrong compressed chunk size"},

    {XzError::kRawCompressedSize, "lzma: wrong compressed data size"},
    {XzError::kRawInputEnded, "lzma: compressed data ends early"},

    {XzError::kBlockUncompressedSize, "xz: wrong uncompressed size for block"},
    {XzError::kBlockCompressedSize, "xz: wrong compressed size for block"},
    {XzError::kBlockPadding, "xz: non-zero block padding"},
    {XzError::kBlockChecksum, "xz: checksum error for block"},

    {XzError::kRecordCountOverflow, "xz: record number overflow"},
    {XzError::kRecordCount, "xz: index length is %d; want %d"},
    {XzError::kUnpaddedSizeOverflow, "xz: unpadded size negative"},
    {XzError::kUncompressedSizeOverflow, "xz: uncompressed size negative"},
    {XzError::kIndexPadding, "xz: non-zero byte in index padding"},
    {XzError::kIndexChecksum, "xz: wrong checksum for index"},
    {XzError::kRecordMismatch, "xz: record %d is %v; want %v"},

    {XzError::kFooterMagic, "xz: footer magic invalid"},
    {XzError::kFooterChecksum, "xz: footer checksum error"},
    {XzError::kFooterFlags, "xz: footer flags incorrect"},
    {XzError::kFooterBackwardSize, "xz: index size in footer wrong"},
};

// Row i holds error i, so that the enum indexes the table.
constexpr bool tableFollowsEnum() {
  for (size_t i = 0; i < std::size(kErrorTexts); ++i) {
    if (static_cast<size_t>(kErrorTexts[i].error) != i) return false;
  }
  // The loop would also accept a table that lacks its last rows. This requires kFooterBackwardSize
  // to be the final row, so an error added to the enum before it without a row here stops the
  // build.
  return static_cast<size_t>(XzError::kFooterBackwardSize) + 1 == std::size(kErrorTexts);
}
static_assert(tableFollowsEnum(), "kErrorTexts must list every XzError in the enum's order");

}  // namespace

// Both placeholders are filled alike, with text the caller has already formatted: kRecordCount
// with "3" and "2" gives "xz: index length is 3; want 2". The arguments are copied into the
// message, so the strings behind the views need to live only until the call returns.
Status xzError(XzError error, std::initializer_list<std::string_view> args) {
  const std::string_view text = kErrorTexts[static_cast<size_t>(error)].text;
  std::string message;
  auto arg = args.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    // The bounds test comes before text[i + 1] is read, so a '%' at the very end is copied as it
    // is.
    const bool placeholder = text[i] == '%' && i + 1 < text.size() &&
                             (text[i + 1] == 'd' || text[i + 1] == 'v');
    // Once the arguments are used up, further placeholders stay in the message literally; surplus
    // arguments are ignored.
    if (placeholder && arg != args.end()) {
      message += *arg++;
      // Skips the placeholder's letter; the loop's own increment then moves past it.
      ++i;
    } else {
      message += text[i];
    }
  }
  return Status::error(std::move(message));
}

}  // namespace patcher::xz
