// The page buffer: one whole page raster (pixelHeight lines of bytesPerLine bytes, red,
// green, blue per pixel). Its size is fixed by the settings, so it is allocated once, at the
// job's first page, reused by every pass and released when the job ends.
#pragma once

#include <cstdint>
#include <span>

namespace velmora {

extern std::uint8_t* pageBuffer;     // nullptr while no buffer is held
extern std::int32_t pageBufferSize;  // bytes held

/// AllocPageBuffer: makes pageBuffer hold lineLength x lineCount bytes. A buffer of that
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
