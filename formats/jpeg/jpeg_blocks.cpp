/*
 * Maps a tile of the upright picture back to the stored JPEG and builds its coefficient arrays
 * without going through pixels. An orientation becomes a transposition and flips, from which the
 * stored rectangle, its anchor corner and the shown iMCU grid follow. TakeSourceBlocks fills the
 * block table that the grid test, the byte count and the copy then read. TileComponent sizes the
 * arrays for both TileCoefficientBytes and FillTileBlocks, so the count matches what is requested.
 */
#include "formats/jpeg/jpeg_blocks.h"

#include <algorithm>

JpegTurn TurnOfOrientation(int orientation) {
    JpegTurn turn;
    switch (orientation) {
        case 2: turn.flipX = true; break;
        case 3: turn.flipX = turn.flipY = true; break;
        case 4: turn.flipY = true; break;
        case 5: turn.transpose = true; break;
        // Stored (x, y) is transposed to (y, x), then mirrored to (storedHeight - 1 - y, x): a
        // quarter turn clockwise.
        case 6: turn.transpose = turn.flipX = true; break;
        case 7: turn.transpose = turn.flipX = turn.flipY = true; break;
        case 8: turn.transpose = turn.flipY = true; break;
        // Orientation 1 and values outside 1 to 8 leave the picture as stored.
        default: break;
    }
    return turn;
}

// After a transposition the shown y axis runs along the stored x axis, so it is flipY that
// reverses stored x, and flipX stored y.
bool StoredXFlipped(const JpegTurn& turn) { return turn.transpose ? turn.flipY : turn.flipX; }
bool StoredYFlipped(const JpegTurn& turn) { return turn.transpose ? turn.flipX : turn.flipY; }

// Measures along each stored axis, from the far edge where that axis is flipped. Example:
// orientation 6, stored 100 × 60, shown rectangle at (10, 20) of 16 × 8. Stored x is 20 with width
// 8; stored y is flipped, so 60 - 10 - 16 = 34 with height 16.
PixelRect StoredRect(const JpegTurn& turn, const PixelRect& shown, int32_t storedWidth, int32_t storedHeight) {
    PixelRect stored;
    int32_t alongX = turn.transpose ? shown.y : shown.x, acrossX = turn.transpose ? shown.height : shown.width;
    int32_t alongY = turn.transpose ? shown.x : shown.y, acrossY = turn.transpose ? shown.width : shown.height;
    stored.width = acrossX;
    stored.height = acrossY;
    stored.x = StoredXFlipped(turn) ? storedWidth - alongX - acrossX : alongX;
    stored.y = StoredYFlipped(turn) ? storedHeight - alongY - acrossY : alongY;
    return stored;
}

// On a flipped axis the anchor is the exclusive far edge, x + width, not the last pixel;
// FillTileBlocks therefore starts one block before it.
void AnchorOf(const JpegTurn& turn, const PixelRect& stored, int32_t* x, int32_t* y) {
    *x = StoredXFlipped(turn) ? stored.x + stored.width : stored.x;
    *y = StoredYFlipped(turn) ? stored.y + stored.height : stored.y;
}

int64_t PaddedToImcus(int64_t blocks, int sampling) { return RoundUpTo(blocks, sampling); }

void TakeSourceBlocks(jpeg_decompress_struct* decoder, jvirt_barray_ptr* arrays, SourceBlocks* blocks) {
    blocks->maxH = decoder->max_h_samp_factor;
    blocks->maxV = decoder->max_v_samp_factor;
    blocks->imcuWidth = DCTSIZE * blocks->maxH;
    blocks->imcuHeight = DCTSIZE * blocks->maxV;
    blocks->components.resize(size_t(decoder->num_components));
    for (int c = 0; c < decoder->num_components; ++c) {
        const jpeg_component_info& info = decoder->comp_info[c];
        SourceBlocks::Component& component = blocks->components[size_t(c)];
        component.h = info.h_samp_factor;
        component.v = info.v_samp_factor;
        // width_in_blocks leaves out the padding blocks, but libjpeg allocates its arrays rounded
        // up to the sampling factor, so the table takes the rounded size.
        component.across = int32_t(PaddedToImcus(info.width_in_blocks, info.h_samp_factor));
        component.down = int32_t(PaddedToImcus(info.height_in_blocks, info.v_samp_factor));
        component.rows.resize(size_t(component.down));
        // Keeping a pointer to each row works only while the arrays stay whole in memory, and no
        // longer than the decoder lives. FALSE asks for reading only.
        for (int32_t y = 0; y < component.down; ++y)
            component.rows[size_t(y)] = (*decoder->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(decoder),
                                                                           arrays[c], JDIMENSION(y), 1, FALSE)[0];
    }
}

// Example: a shown width of 100, mirrored, with iMCUs 16 wide gives an anchor of 100 % 16 = 4. The
// lines fall at 4, 20 and so on up to 100, the partial iMCU coming first.
BlockGrid ShownBlockGrid(int32_t imcuWidth, int32_t imcuHeight, const JpegTurn& turn, int32_t shownWidth,
                         int32_t shownHeight) {
    BlockGrid grid{};
    grid.width = turn.transpose ? imcuHeight : imcuWidth;
    grid.height = turn.transpose ? imcuWidth : imcuHeight;
    // A shown axis that runs against its stored one counts its lines from the far edge, where
    // the stored picture's first iMCU lies.
    grid.anchorX = turn.flipX ? shownWidth % grid.width : 0;
    grid.anchorY = turn.flipY ? shownHeight % grid.height : 0;
    return grid;
}

bool IsExactTile(const SourceBlocks& source, const JpegTurn& turn, const PixelRect& shown, int32_t storedWidth,
                 int32_t storedHeight) {
    const int32_t shownWidth = turn.transpose ? storedHeight : storedWidth;
    const int32_t shownHeight = turn.transpose ? storedWidth : storedHeight;
    return TileOnBlockGrid(ShownBlockGrid(source.imcuWidth, source.imcuHeight, turn, shownWidth, shownHeight), shown.x,
                           shown.y);
}

namespace {

// The tile's component `c`: its sampling after the turn and its arrays' blocks.
void TileComponent(const SourceBlocks& source, const JpegTurn& turn, int c, int32_t width, int32_t height, int* h,
                   int* v, int32_t* across, int32_t* down) {
    const SourceBlocks::Component& from = source.components[c];
    *h = turn.transpose ? from.v : from.h;
    *v = turn.transpose ? from.h : from.v;
    // The maxima change places with the axes. Example: for a width of 100 and a largest sampling
    // of 2, a component of sampling 2 needs 200 / 16, rounded up to 13 blocks and padded to 14;
    // one of sampling 1 needs 7. Both then span 7 iMCUs.
    int maxH = turn.transpose ? source.maxV : source.maxH, maxV = turn.transpose ? source.maxH : source.maxV;
    *across = int32_t(PaddedToImcus(DivideRoundingUp(long(width) * *h, long(maxH) * DCTSIZE), *h));
    *down = int32_t(PaddedToImcus(DivideRoundingUp(long(height) * *v, long(maxV) * DCTSIZE), *v));
}

}  // namespace

uint64_t TileCoefficientBytes(const SourceBlocks& source, const JpegTurn& turn, int32_t width, int32_t height) {
    uint64_t bytes = 0;
    for (size_t c = 0; c < source.components.size(); ++c) {
        int h, v;
        int32_t across, down;
        TileComponent(source, turn, int(c), width, height, &h, &v, &across, &down);
        // Widened before multiplying, so that the product is formed in 64 bits.
        bytes += uint64_t(across) * uint64_t(down) * sizeof(JBLOCK);
    }
    return bytes;
}

namespace {

// One block turned: out(u, v) is the source's (v, u) when transposed, negated at odd
// frequencies along each flipped axis.
void TurnBlock(const JBLOCK& from, JBLOCK& to, const JpegTurn& turn) {
    for (int v = 0; v < DCTSIZE; ++v)
        for (int u = 0; u < DCTSIZE; ++u) {
            JCOEF value = turn.transpose ? from[u * DCTSIZE + v] : from[v * DCTSIZE + u];
            // Under both flips a coefficient odd in u and in v changes sign twice and so keeps it;
            // != gives just that.
            bool negate = (turn.flipX && (u & 1)) != (turn.flipY && (v & 1));
            to[v * DCTSIZE + u] = negate ? JCOEF(-value) : value;
        }
}

}  // namespace

void TurnCriticalParameters(const JpegTurn& turn, jpeg_compress_struct* encoder) {
    if (!turn.transpose) return;
    for (int c = 0; c < encoder->num_components; ++c)
        std::swap(encoder->comp_info[c].h_samp_factor, encoder->comp_info[c].v_samp_factor);
    // Goes by table and not by component: components may share a table, and a second transposition
    // would undo the first.
    for (JQUANT_TBL* table : encoder->quant_tbl_ptrs) {
        if (table == nullptr) continue;
        // j stays below i so that each pair is swapped once; going over the whole square would put
        // every value back.
        for (int i = 0; i < DCTSIZE; ++i)
            for (int j = 0; j < i; ++j) std::swap(table->quantval[i * DCTSIZE + j], table->quantval[j * DCTSIZE + i]);
    }
}

void FillTileBlocks(const SourceBlocks& source, const JpegTurn& turn, int32_t anchorX, int32_t anchorY,
                    jpeg_compress_struct* encoder, jvirt_barray_ptr* arrays) {
    const int32_t width = int32_t(encoder->image_width), height = int32_t(encoder->image_height);
    // With no flag set TurnBlock would change nothing, so the blocks are copied straight.
    const bool plain = !turn.transpose && !turn.flipX && !turn.flipY;
    TurnCriticalParameters(turn, encoder);
    int32_t across[MAX_COMPONENTS], down[MAX_COMPONENTS];  // no destructor: libjpeg may jump out
    for (int c = 0; c < encoder->num_components; ++c) {
        int h, v;
        TileComponent(source, turn, c, width, height, &h, &v, &across[c], &down[c]);
        // All arrays are requested before the single realize call, which allocates them together;
        // no row can be accessed earlier. The first FALSE skips zeroing, so the loops below must
        // write every block, padding included.
        arrays[c] = (*encoder->mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(encoder), JPOOL_IMAGE, FALSE,
                                                         JDIMENSION(across[c]), JDIMENSION(down[c]),
                                                         JDIMENSION(v));
    }
    (*encoder->mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(encoder));
    const bool xFlipped = StoredXFlipped(turn), yFlipped = StoredYFlipped(turn);
    for (int c = 0; c < encoder->num_components; ++c) {
        const SourceBlocks::Component& from = source.components[c];
        // The anchor in this component's blocks: a whole number, the anchor being on the iMCU grid.
        const int32_t blockX = anchorX / source.imcuWidth * from.h, blockY = anchorY / source.imcuHeight * from.v;
        for (int32_t oy = 0; oy < down[c]; ++oy) {
            JBLOCKARRAY row = (*encoder->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(encoder), arrays[c],
                                                                  JDIMENSION(oy), 1, TRUE);
            for (int32_t ox = 0; ox < across[c]; ++ox) {
                // In a transposed tile, going down its rows moves along the stored x axis.
                const int32_t alongX = turn.transpose ? oy : ox, alongY = turn.transpose ? ox : oy;
                // Example: anchorX 96, iMCUs 16 wide and h = 2 give blockX 12. Flipped, ox = 0
                // reads block 11 and ox = 1 block 10; unflipped, they read 12 and 13.
                int32_t sx = xFlipped ? blockX - 1 - alongX : blockX + alongX;
                int32_t sy = yFlipped ? blockY - 1 - alongY : blockY + alongY;
                // Keeps both subscripts within the row table, whose last valid indices are across
                // - 1 and down - 1.
                sx = std::min(std::max(sx, int32_t(0)), from.across - 1);
                sy = std::min(std::max(sy, int32_t(0)), from.down - 1);
                const JBLOCK& block = from.rows[size_t(sy)][sx];
                if (plain)
                    std::copy(block, block + DCTSIZE2, row[0][ox]);
                else
                    TurnBlock(block, row[0][ox], turn);
            }
        }
    }
}
