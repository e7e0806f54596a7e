// A JPEG source's DCT coefficients, read whole once for a run or a reader: reading them reads
// every entropy-coded byte of the file, so a damaged file is found before anything is made of
// it. They are then held in memory (at most kMostCoefficientBytes) with the table of their
// blocks (formats/jpeg/jpeg_blocks.h), which tiles and bands on any thread read.
#pragma once

#include <cstdint>

#include "formats/image_format.h"
#include "formats/jpeg/jpeg_blocks.h"
#include "formats/jpeg/jpeg_codec.h"
#include "formats/jpeg/jpeg_markers.h"
#include "formats/jpeg/jpeg_source.h"

struct JpegCoefficients {
    jpeg_decompress_struct decoder{};  // holds the coefficients
    JpegTrap trap;
    bool decoderMade = false;
    JpegHeader header;
    JpegKeptMarkers kept;
    JpegTurn turn;  // of the header's orientation
    SourceBlocks blocks;
};

// Opens the source of `start` and reads its coefficients, reading RunStart::stop as it goes:
// kTileWritten when they are held; kTileSourceFailed when the file cannot be opened, the plan is
// not valid, or the file is no longer the one loaded (its stamp, or what its header tells, differs
// from the record); kTileSourceDamaged when its scans or tables are damaged; kTileMemoryFailed
// when its arrays find no memory (no box is shown); kTileStopped once the stop is seen.
// The file is closed again before it returns.
int ReadJpegCoefficients(const RunStart& start, JpegCoefficients* source);

void ReleaseJpegCoefficients(JpegCoefficients* source);
