#include "formats/jpeg/jpeg_samples.h"

#include <algorithm>

namespace {

// A component's plane as libjpeg's raw data calls take it: whole blocks across, padded to whole
// iMCUs, and the picture's iMCU rows down.
void PlaneSize(const jpeg_component_info& info, JDIMENSION imcuRows, int32_t* across, int32_t* down) {
    *across = int32_t(PaddedToImcus(info.width_in_blocks, info.h_samp_factor)) * DCTSIZE;
    *down = int32_t(imcuRows) * info.v_samp_factor * DCTSIZE;
}

}  // namespace

bool OnSampleGrid(const SourceBlocks& source, const JpegTurn& turn, const PixelRect& stored) {
    int32_t anchorX, anchorY;
    AnchorOf(turn, stored, &anchorX, &anchorY);
    for (const SourceBlocks::Component& component : source.components) {
        // libjpeg samples only by whole ratios; anything else takes the pixel path, which refuses it.
        if (source.maxH % component.h != 0 || source.maxV % component.v != 0) return false;
        const int32_t ratioX = source.maxH / component.h, ratioY = source.maxV / component.v;
        if (anchorX % ratioX != 0 || anchorY % ratioY != 0) return false;
        // The tile's decoder upsamples its first and last samples alone, where the source's
        // blended them with their neighbours beyond the tile: a tile of one or two samples across
        // is all edge, and comes closer to the source from its upsampled pixels.
        if ((ratioX > 1 && stored.width < 2 * ratioX) || (ratioY > 1 && stored.height < 2 * ratioY)) return false;
    }
    return true;
}

void ReadSamplePlanes(jpeg_decompress_struct* decoder, SamplePlanes* planes) {
    decoder->raw_data_out = TRUE;
    jpeg_start_decompress(decoder);
    // The planes outlive jpeg_finish_decompress, which frees the image pool (comp_info with it).
    for (int c = 0; c < decoder->num_components; ++c) {
        const jpeg_component_info& info = decoder->comp_info[c];
        int32_t across, down;
        PlaneSize(info, decoder->total_iMCU_rows, &across, &down);
        planes->rows[c] = (*decoder->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(decoder), JPOOL_PERMANENT,
                                                        JDIMENSION(across), JDIMENSION(down));
        planes->width[c] = int32_t(info.downsampled_width);
        planes->height[c] = int32_t(info.downsampled_height);
    }
    // One iMCU row a call: v_samp_factor blocks of rows of each component.
    const JDIMENSION lines = JDIMENSION(decoder->max_v_samp_factor) * DCTSIZE;
    while (decoder->output_scanline < decoder->output_height) {
        const JDIMENSION imcu = decoder->output_scanline / lines;
        JSAMPARRAY rows[MAX_COMPONENTS];
        for (int c = 0; c < decoder->num_components; ++c)
            rows[c] = planes->rows[c] + imcu * JDIMENSION(decoder->comp_info[c].v_samp_factor) * DCTSIZE;
        jpeg_read_raw_data(decoder, rows, lines);
    }
    jpeg_finish_decompress(decoder);
}

void WriteSamplePlanes(const SourceBlocks& source, const JpegTurn& turn, const PixelRect& around, int32_t anchorX,
                       int32_t anchorY, const SamplePlanes& planes, jpeg_compress_struct* encoder) {
    const JDIMENSION lines = JDIMENSION(encoder->max_v_samp_factor) * DCTSIZE;
    const JDIMENSION imcuRows = encoder->total_iMCU_rows;
    const bool xFlipped = StoredXFlipped(turn), yFlipped = StoredYFlipped(turn);
    JSAMPARRAY tile[MAX_COMPONENTS];  // no destructor: libjpeg may jump out
    for (int c = 0; c < encoder->num_components; ++c) {
        const jpeg_component_info& info = encoder->comp_info[c];  // sampling turned with the tile
        const SourceBlocks::Component& from = source.components[size_t(c)];
        const int32_t ratioX = source.maxH / from.h, ratioY = source.maxV / from.v;  // along the stored axes
        int32_t across, down;
        PlaneSize(info, imcuRows, &across, &down);
        tile[c] = (*encoder->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(encoder), JPOOL_IMAGE,
                                                JDIMENSION(across), JDIMENSION(down));
        // The anchor in the surroundings' samples, a whole number as the anchor is on the grid.
        const int32_t startX = (anchorX - around.x) / ratioX, startY = (anchorY - around.y) / ratioY;
        const int32_t lastX = int32_t(info.downsampled_width) - 1, lastY = int32_t(info.downsampled_height) - 1;
        for (int32_t ty = 0; ty < down; ++ty) {
            JSAMPROW row = tile[c][ty];
            for (int32_t tx = 0; tx < across; ++tx) {
                // Beyond the tile's own samples, its last ones again.
                const int32_t ux = std::min(tx, lastX), uy = std::min(ty, lastY);
                const int32_t alongX = turn.transpose ? uy : ux, alongY = turn.transpose ? ux : uy;
                int32_t sx = xFlipped ? startX - 1 - alongX : startX + alongX;
                int32_t sy = yFlipped ? startY - 1 - alongY : startY + alongY;
                sx = std::min(std::max(sx, int32_t(0)), planes.width[c] - 1);
                sy = std::min(std::max(sy, int32_t(0)), planes.height[c] - 1);
                row[tx] = planes.rows[c][sy][sx];
            }
        }
    }
    for (JDIMENSION imcu = 0; imcu < imcuRows; ++imcu) {
        JSAMPARRAY rows[MAX_COMPONENTS];
        for (int c = 0; c < encoder->num_components; ++c)
            rows[c] = tile[c] + imcu * JDIMENSION(encoder->comp_info[c].v_samp_factor) * DCTSIZE;
        jpeg_write_raw_data(encoder, rows, lines);
    }
}
