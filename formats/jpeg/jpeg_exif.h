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

// Loads the EXIF block `bytes` with libexif, taking its memory from `mem`: null when libexif finds
// no memory. The caller unrefs the result. The block is read as the camera wrote it, for the
// orientation's reader and for a tile's block alike: libexif neither mends it to its layout (adds
// the tags it finds missing) nor drops the tags it does not know or finds out of place, and it
// leaves the maker note as it was. The orientation, a tag of the first IFD that libexif knows,
// reads the same either way.
ExifData* LoadExif(ExifMem* mem, const uint8_t* bytes, size_t count);
