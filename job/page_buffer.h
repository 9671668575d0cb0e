// The page buffer: one band of the page raster, `bandLines` lines of bytesPerLine bytes (red,
// green, blue per pixel), which a page pass fills from the input (or the copy file) and hands
// to the core band by band, while it is in the cache. Its size is fixed by the settings, so it
// is allocated once, at the job's first page, reused by every band and released when the job
// ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora {

struct JobSettings;

/// The bytes a band aims at: a 600-dpi A4 line is 14874 bytes, so some 35 lines, which the
/// second-level cache holds beside the encoder's and the spool file's buffers.
inline constexpr std::size_t kBandBytes = 512 * 1024;

extern std::uint8_t* pageBuffer;     // nullptr while no buffer is held
extern std::int32_t pageBufferSize;  // bytes held

/// BandLines: the lines of one band: as many as kBandBytes holds, at least 1, at most the
/// page's height (1 for a page of no lines or no bytes).
[[nodiscard]] std::int16_t BandLines(const JobSettings& settings);

/// AllocPageBuffer: makes pageBuffer hold lineLength x lineCount bytes. A buffer of that size
/// that is already held is kept as it is; the bytes are not cleared (every band is filled
/// whole).
///   returns: 0; 1 when lineLength is 0 or the size cannot be held ("Invalid Parameter(s).",
///            nothing allocated) or the allocation fails ("ERROR: Insufficient memory!").
[[nodiscard]] int AllocPageBuffer(std::int32_t lineLength, std::int16_t lineCount);

/// FreePageBuffer: releases the page buffer if one is held and marks it absent.
void FreePageBuffer();

/// PageRaster: the bytes of the page buffer (empty while none is held).
[[nodiscard]] std::span<std::uint8_t> PageRaster();

}  // namespace velmora
