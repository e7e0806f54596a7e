// Cutting a JPEG source into JPEG tiles. A run reads the whole file's DCT coefficients once
// (which also reads all its entropy-coded data: a damaged file is found there, before any tile
// is written) and keeps them, at most kMostCoefficientBytes, for the run. The tile grid is laid
// over the picture as shown (after its EXIF orientation); every tile is stored upright.
//   - A tile whose stored corner that becomes its top left lies on the source's iMCU grid is
//     made of the source's own blocks, turned upright in the DCT domain and written with
//     jpeg_write_coefficients: lossless.
//   - Any other tile is re-encoded: its surroundings are decoded (formats/jpeg/jpeg_region.h) in
//     the source's own colour space, and the tile's pixels, turned upright, are encoded again in
//     that space (or its samples, formats/jpeg/jpeg_samples.h).
// Both keep the source's quantisation tables and sampling (jpeg_copy_critical_parameters;
// transposed where the orientation transposes), are progressive where it was progressive,
// arithmetic-coded where it was (otherwise Huffman with optimised tables), and keep what
// formats/jpeg/jpeg_markers.h lists.
// The tiles are encoded on threads started once for the run (formats/tile_encode_queue.h), in
// the walk's order and at most one tile row ahead of it, while the walk writes each tile once it
// is encoded.
// Memory: the coefficients, plus at most a tile row's tiles encoded in memory or being encoded,
// plus the working arrays of the tiles being encoded at once (as many as a working budget allows).
#pragma once

#include <cstdint>

#include "formats/image_format.h"

struct JpegTileRun;

// Opens the run's source and reads its coefficients (formats/jpeg/jpeg_coefficients.h). Never
// null: a source that cannot be opened or no longer matches the record makes every later call
// answer kTileSourceFailed, a damaged one kTileSourceDamaged, one whose coefficients find no
// memory kTileMemoryFailed (after the memory message), a read given up for the stop kTileStopped.
JpegTileRun* OpenJpegTileRun(const RunStart& start);

// Tile row `row` is next; the first call starts the run's encoding threads.
int PrepareJpegRow(JpegTileRun* run, int32_t row);

// Writes tile (column, row) of the prepared row to `tilePath`, whole or not at all, once it is
// encoded; tiles passed over are dropped. A tile that libjpeg refuses to encode answers
// kTileNotWritten and the run goes on; one whose encoding found no memory answers
// kTileMemoryFailed (after the memory message), as does every call after it; once the stop is
// seen every call answers kTileStopped.
int CutJpegTile(JpegTileRun* run, int32_t column, int32_t row, const char* tilePath);

// The report's last line on the tiles written (lossless, some re-encoded, all re-encoded), or
// null when none was written.
const char* JpegClosingNote(const JpegTileRun* run);

void CloseJpegTileRun(JpegTileRun* run);

// The bytes of working arrays that tiles encoded at the same time may take together; a larger
// tile is encoded alone.
const uint64_t kJpegWorkingBudget = 256ull << 20;
