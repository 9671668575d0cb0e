// The page buffer: one whole page raster (pixelHeight lines of bytesPerLine bytes, red,
// green, blue per pixel). Its size is fixed by the settings, so it is allocated once, at the
// job's first page, reused by every pass and released when the job ends.
#pragma once

#include <cstdint>
#include <span>

namespace velmora {

extern std::uint8_t* pageBuffer;     // nullptr while no buffer is held
extern std::int32_t pageBufferSize;  // bytes held

/// What the read that filled the page buffer found of its bytes being all 0xFF (it looks
/// only when blank pages are skipped), so that the blank test need not scan the page again.
/// Later copies of a page hold the same bytes, so the answer holds for them too.
enum class PageWhiteness { kUnknown, kWhite, kNotWhite };
extern PageWhiteness pageBufferWhiteness;

/// Which lines of the page buffer repeat the line before them (MarkRepeatedLines), one mark
/// per line, found by the read that fills the buffer while each piece is in the cache.
/// `pageLinesMarked` says whether the marks describe the bytes the buffer holds now.
extern bool pageLinesMarked;

/// PageLineMarks: all the marks, one per line of the buffer, for the read to fill.
[[nodiscard]] std::span<std::uint8_t> PageLineMarks();

/// PageRepeatedLines: the marks when they describe the buffer's bytes, otherwise empty (and
/// the encoder compares the lines itself).
[[nodiscard]] std::span<const std::uint8_t> PageRepeatedLines();

/// AllocPageBuffer: makes pageBuffer hold lineLength x lineCount bytes, with a mark for
/// each line. A buffer of that
/// size that is already held is kept as it is; the bytes are not cleared (every pass fills
/// the whole buffer).
///   returns: 0; 1 when lineLength is 0 or the size cannot be held ("Invalid Parameter(s).",
///            nothing allocated) or the allocation fails ("ERROR: Insufficient memory!").
[[nodiscard]] int AllocPageBuffer(std::int32_t lineLength, std::int16_t lineCount);

/// FreePageBuffer: releases the page buffer if one is held and marks it absent.
void FreePageBuffer();

/// PageRaster: the bytes of the page buffer (empty while none is held).
[[nodiscard]] std::span<std::uint8_t> PageRaster();

}  // namespace velmora
