/*
 * Finds the EXIF block among a decoder's saved markers and parses it with libexif.
 */
#include "formats/jpeg/jpeg_exif.h"

#include <cstring>

namespace {

const uint8_t kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};

}  // namespace

bool IsExifBlock(const uint8_t* bytes, size_t count) {
    // The length is tested first, so memcmp stays within a short marker.
    return count >= sizeof kExifSignature && std::memcmp(bytes, kExifSignature, sizeof kExifSignature) == 0;
}

jpeg_saved_marker_ptr FindExifMarker(const jpeg_decompress_struct* decoder) {
    // APP1 also carries other data, such as XMP, so the marker number alone does not decide.
    for (jpeg_saved_marker_ptr marker = decoder->marker_list; marker != nullptr; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && IsExifBlock(marker->data, size_t(marker->data_length))) return marker;
    return nullptr;
}

ExifData* LoadExif(ExifMem* mem, const uint8_t* bytes, size_t count) {
    ExifData* exif = exif_data_new_mem(mem);
    if (exif == nullptr) return nullptr;
    // Options must be set before loading, because libexif applies them as it parses.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(exif, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_set_option(exif, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(exif, bytes, unsigned(count));
    return exif;
}
