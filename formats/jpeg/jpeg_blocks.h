// A tile's place in the source and its DCT blocks: the orientation as a transposition and flips,
// the source rectangle of a tile laid over the picture as shown, the source's blocks as a run
// holds them, whether a tile's blocks can be copied exactly, and the copy of a rectangle of the
// source's blocks, turned upright in the DCT domain, into the coefficient arrays of a new
// compress object.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/jpeg/jpeg_lib.h"
#include "image/block_grid.h"

// shown(x, y) = flip(transpose?(stored)): first transposed, then mirrored across its own axes.
struct JpegTurn {
    bool transpose = false;
    bool flipX = false;  // of the shown picture
    bool flipY = false;
};
JpegTurn TurnOfOrientation(int orientation);

// Whether the stored axes run against the shown ones.
bool StoredXFlipped(const JpegTurn& turn);
bool StoredYFlipped(const JpegTurn& turn);

// A rectangle of pixels, [x, x + width) × [y, y + height).
struct PixelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The stored rectangle under a shown rectangle of a picture stored `storedWidth` × `storedHeight`.
PixelRect StoredRect(const JpegTurn& turn, const PixelRect& shown, int32_t storedWidth, int32_t storedHeight);

// The stored corner that becomes the shown rectangle's top left.
void AnchorOf(const JpegTurn& turn, const PixelRect& stored, int32_t* x, int32_t* y);

// A component's `blocks` along one axis, padded to whole iMCUs (`sampling` of its blocks an iMCU
// along that axis), as libjpeg's coefficient arrays and raw sample buffers hold them.
int64_t PaddedToImcus(int64_t blocks, int sampling);

// The source's blocks, held by the run: the row pointers of each component's realised array,
// taken once on the run's thread, so that tiles on other threads read the blocks and never the
// memory manager. The iMCU is imcuWidth × imcuHeight stored pixels (8 × max sampling).
struct SourceBlocks {
    int maxH = 1, maxV = 1;
    int32_t imcuWidth = 8, imcuHeight = 8;
    struct Component {
        int h = 1, v = 1;
        int32_t across = 0, down = 0;  // blocks of the array, padded to whole iMCUs
        std::vector<JBLOCKROW> rows;
    };
    std::vector<Component> components;
};

// The table of `decoder`'s blocks, after jpeg_read_coefficients gave its arrays: every row pointer
// of every component, taken once (libjpeg may jump out of it, as out of any call on the decoder).
void TakeSourceBlocks(jpeg_decompress_struct* decoder, jvirt_barray_ptr* arrays, SourceBlocks* blocks);

// The iMCU grid (`imcuWidth` × `imcuHeight` stored pixels) as the picture, `shownWidth` ×
// `shownHeight` after the turn, is shown (image/block_grid.h): what the load records for the
// window and what decides which tiles a run copies.
BlockGrid ShownBlockGrid(int32_t imcuWidth, int32_t imcuHeight, const JpegTurn& turn, int32_t shownWidth,
                         int32_t shownHeight);

// True when the tile shown at `shown` in a picture stored `storedWidth` × `storedHeight` can be
// made of the source's blocks exactly: its top left lies on the shown iMCU grid, that is the
// stored corner that becomes its top left lies on the stored one (a partial iMCU at the
// picture's right or bottom edge only stays exact where the turn keeps it at the tile's right or
// bottom edge, and then that corner is the picture's edge, on the grid only when the picture
// ends on it).
bool IsExactTile(const SourceBlocks& source, const JpegTurn& turn, const PixelRect& shown, int32_t storedWidth,
                 int32_t storedHeight);

// Bytes of the coefficient arrays of a `width` × `height` image in the source's sampling.
uint64_t TileCoefficientBytes(const SourceBlocks& source, const JpegTurn& turn, int32_t width, int32_t height);

// For a compress object after jpeg_copy_critical_parameters: when the turn transposes, swaps
// each component's sampling and transposes the quantisation tables, so that the turned blocks
// mean what the source's meant.
void TurnCriticalParameters(const JpegTurn& turn, jpeg_compress_struct* encoder);

// For a compress object after jpeg_copy_critical_parameters with its image size set to the
// shown tile's: turns its parameters as above, requests and realises its coefficient arrays (into `arrays`, one per
// component) and fills them with the source's blocks under the tile, whose stored rectangle has
// its top-left-to-be corner at (anchorX, anchorY) on the iMCU grid, turned as `turn` says.
// Blocks of the tile's padding beyond the source repeat its edge block.
void FillTileBlocks(const SourceBlocks& source, const JpegTurn& turn, int32_t anchorX, int32_t anchorY,
                    jpeg_compress_struct* encoder, jvirt_barray_ptr* arrays);
