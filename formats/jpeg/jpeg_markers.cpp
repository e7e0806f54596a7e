/*
 * Carries the colour profile, EXIF block and JFIF/Adobe flags of a source from its decoder to the
 * encoder of each tile. ReadKeptMarkers copies what libjpeg collected into JpegKeptMarkers, so the
 * result no longer depends on the decoder's memory. For a tile, ChooseTileHeaders only sets flags
 * that libjpeg acts on when compression starts, while WriteKeptMarkers emits markers itself and so
 * has to run between that start and the first image data. It passes the EXIF through TileExif,
 * which edits a parsed copy.
 */
#include "formats/jpeg/jpeg_markers.h"

#include <cstdlib>

#include "formats/jpeg/jpeg_exif.h"

namespace {

// The marker's two-byte length field counts itself, so the payload can be at most 65535 - 2 =
// 65533 bytes.
const size_t kMostMarkerBytes = 65533;

// Overwrites a dimension in the entry's existing format and byte order; an absent entry is not
// created.
void SetDimension(ExifData* exif, ExifTag tag, int32_t value) {
    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], tag);
    if (entry == nullptr || entry->components != 1) return;
    ExifByteOrder order = exif_data_get_byte_order(exif);
    if (entry->format == EXIF_FORMAT_SHORT && entry->size >= 2 && value <= 0xFFFF)
        exif_set_short(entry->data, order, ExifShort(value));
    else if (entry->format == EXIF_FORMAT_LONG && entry->size >= 4)
        exif_set_long(entry->data, order, ExifLong(value));
}

}  // namespace

std::vector<uint8_t> TileExif(const std::vector<uint8_t>& source, int32_t width, int32_t height) {
    std::vector<uint8_t> out;
    ExifMem* mem = exif_mem_new_default();
    if (mem == nullptr) return out;
    ExifData* exif = LoadExif(mem, source.data(), source.size());
    if (exif == nullptr) {
        exif_mem_unref(mem);
        return out;
    }

    ExifEntry* orientation = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (orientation != nullptr && orientation->format == EXIF_FORMAT_SHORT && orientation->size >= 2)
        exif_set_short(orientation->data, exif_data_get_byte_order(exif), 1);
    ExifContent* thumbnailIfd = exif->ifd[EXIF_IFD_1];
    while (thumbnailIfd->count > 0) exif_content_remove_entry(thumbnailIfd, thumbnailIfd->entries[0]);
    // The thumbnail's bytes hang off the ExifData, apart from the IFD1 entries removed above.
    // Clearing the pointer and size keeps them out of the saved block and stops exif_data_unref
    // from freeing them again.
    if (exif->data != nullptr) {
        exif_mem_free(mem, exif->data);
        exif->data = nullptr;
        exif->size = 0;
    }
    SetDimension(exif, EXIF_TAG_PIXEL_X_DIMENSION, width);
    SetDimension(exif, EXIF_TAG_PIXEL_Y_DIMENSION, height);

    unsigned char* saved = nullptr;
    unsigned int count = 0;
    exif_data_save_data(exif, &saved, &count);
    // An empty result makes WriteKeptMarkers leave EXIF out of the tile.
    if (saved != nullptr && count <= kMostMarkerBytes && IsExifBlock(saved, count))
        out.assign(saved, saved + count);
    exif_mem_free(mem, saved);
    exif_data_unref(exif);
    exif_mem_unref(mem);
    return out;
}

void SaveKeptMarkers(jpeg_decompress_struct* decoder) {
    // libjpeg drops these payloads unless told to save them; 0xFFFF exceeds any payload, so none
    // is cut short.
    jpeg_save_markers(decoder, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(decoder, JPEG_APP0 + 2, 0xFFFF);
}

void ReadKeptMarkers(jpeg_decompress_struct* decoder, JpegKeptMarkers* kept) {
    JOCTET* icc = nullptr;
    unsigned int iccBytes = 0;
    if (jpeg_read_icc_profile(decoder, &icc, &iccBytes) && icc != nullptr) kept->icc.assign(icc, icc + iccBytes);
    // libjpeg hands the profile over in a malloc'd buffer that the caller must free; null is fine
    // here.
    std::free(icc);
    if (jpeg_saved_marker_ptr exif = FindExifMarker(decoder))
        kept->exif.assign(exif->data, exif->data + exif->data_length);
    kept->jfif = decoder->saw_JFIF_marker != 0;
    kept->adobe = decoder->saw_Adobe_marker != 0 || decoder->jpeg_color_space == JCS_CMYK ||
                  decoder->jpeg_color_space == JCS_YCCK;
}

void ChooseTileHeaders(jpeg_compress_struct* encoder, const JpegKeptMarkers& kept) {
    encoder->write_JFIF_header = kept.jfif ? TRUE : FALSE;
    encoder->write_Adobe_marker = kept.adobe ? TRUE : FALSE;
}

void WriteKeptMarkers(jpeg_compress_struct* encoder, const JpegKeptMarkers& kept, int32_t width, int32_t height) {
    if (!kept.exif.empty()) {
        std::vector<uint8_t> exif = TileExif(kept.exif, width, height);
        if (!exif.empty()) jpeg_write_marker(encoder, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    }
    if (!kept.icc.empty()) jpeg_write_icc_profile(encoder, kept.icc.data(), unsigned(kept.icc.size()));
}
