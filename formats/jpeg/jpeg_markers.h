// What a tile keeps of its source besides the picture:
//   - the ICC profile (APP2 "ICC_PROFILE", over as many markers as it takes), byte for byte;
//   - the EXIF block (APP1 "Exif\0\0"), rewritten: orientation 1 (the tile is stored upright),
//     no IFD1 (the whole picture's thumbnail) and PixelXDimension/PixelYDimension, where
//     present, the tile's size;
//   - the JFIF marker where the source had one, with its version and pixel density (unit and
//     X/Y density);
//   - the Adobe marker that a CMYK or YCCK file needs for its colour transform.
// XMP, comments and every other application marker are not kept.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/jpeg/jpeg_lib.h"

struct JpegKeptMarkers {
    std::vector<uint8_t> icc;   // the profile, joined from its markers; empty for none
    std::vector<uint8_t> exif;  // the source's APP1 payload, "Exif\0\0" first; empty for none
    bool jfif = false;
    bool adobe = false;
};

// The markers that a decoder must save before jpeg_read_header for ReadKeptMarkers.
void SaveKeptMarkers(jpeg_decompress_struct* decoder);

// Reads them after jpeg_read_header.
void ReadKeptMarkers(jpeg_decompress_struct* decoder, JpegKeptMarkers* kept);

// Before jpeg_start_compress or jpeg_write_coefficients (and after jpeg_copy_critical_parameters,
// which copies the JFIF version and density): which of JFIF and Adobe the tile writes.
void ChooseTileHeaders(jpeg_compress_struct* encoder, const JpegKeptMarkers& kept);

// After it: the tile's EXIF and ICC markers, for a tile `width` × `height`.
void WriteKeptMarkers(jpeg_compress_struct* encoder, const JpegKeptMarkers& kept, int32_t width, int32_t height);

// The EXIF block a tile `width` × `height` carries ("Exif\0\0" first), or empty when libexif
// cannot read the source's or the result does not fit in one marker.
std::vector<uint8_t> TileExif(const std::vector<uint8_t>& exif, int32_t width, int32_t height);
