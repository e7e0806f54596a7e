// A JPEG's EXIF block: the APP1 marker that holds it ("Exif\0\0" and its TIFF data) and its
// reading with libexif.
#pragma once

#include <cstddef>
#include <cstdint>

#include <libexif/exif-data.h>

#include "formats/jpeg/jpeg_lib.h"

// True when `bytes` start with the EXIF signature "Exif\0\0".
bool IsExifBlock(const uint8_t* bytes, size_t count);

// The first APP1 marker that a decoder saved (before jpeg_read_header) holding an EXIF block, or
// null for none.
jpeg_saved_marker_ptr FindExifMarker(const jpeg_decompress_struct* decoder);

// How libexif reads a block. Neither way lets it mend the block to its layout (add the tags it
// finds missing): the orientation's reader only reads, and a tile's block is written again.
enum ExifReading {
    // For the orientation: tags libexif does not know, or finds out of place, are passed over
    // (its default), as only one tag it knows is read and nothing is kept.
    kExifReadForOrientation,
    // For a tile's block, as the camera wrote it: libexif neither adds missing tags nor drops
    // ones it finds out of place, and leaves the maker note as it was.
    kExifReadToWriteAgain,
};

// Loads the EXIF block `bytes` with libexif, taking its memory from `mem`: null when libexif finds
// no memory. The caller unrefs the result.
ExifData* LoadExif(ExifMem* mem, const uint8_t* bytes, size_t count, ExifReading reading);
