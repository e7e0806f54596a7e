// A re-encoded tile made of the source's own component samples: where the tile's stored
// rectangle lies on every component's sample grid, its surroundings are decoded as raw samples
// (each component at its own sampling, no upsampling) and the tile's samples are cut from those
// planes, turned, and encoded as raw samples (no downsampling). The tile's chroma is then the
// source's chroma before the new quantisation, not the source's upsampled and averaged again.
#pragma once

#include <cstdint>

#include "formats/jpeg/jpeg_blocks.h"
#include "formats/jpeg/jpeg_lib.h"

// True when, for every component, the corner of `stored` that becomes the tile's top left lies
// on that component's sample grid: a multiple of maxH / h across and maxV / v down. The tile's
// samples then fall on the source's, one for one (a partial sample at the tile's far edge is the
// source's sample there). Not for a tile less than two samples long along a subsampled axis.
bool OnSampleGrid(const SourceBlocks& source, const JpegTurn& turn, const PixelRect& stored);

// Each component's decoded samples: a plane of whole blocks and whole iMCU rows, in its
// decoder's permanent pool, and how many of its samples across and down are the picture's.
struct SamplePlanes {
    JSAMPARRAY rows[MAX_COMPONENTS] = {};
    int32_t width[MAX_COMPONENTS] = {}, height[MAX_COMPONENTS] = {};
};

// Decodes a JPEG whose header has been read into `planes`, each component at its own sampling.
void ReadSamplePlanes(jpeg_decompress_struct* decoder, SamplePlanes* planes);

// For a compress object that was started with raw_data_in, in the source's sampling turned as
// `turn` says: writes the tile's samples, taken from the planes of the decoded surroundings
// `around` (whose corner is on the iMCU grid) with the tile's top-left-to-be corner at
// (anchorX, anchorY) in the stored picture. Planes are padded to whole iMCUs by repeating each
// component's last sample, as libjpeg's own edge expansion does.
// The planes' rows live in the encoder's image pool.
void WriteSamplePlanes(const SourceBlocks& source, const JpegTurn& turn, const PixelRect& around, int32_t anchorX,
                       int32_t anchorY, const SamplePlanes& planes, jpeg_compress_struct* encoder);
