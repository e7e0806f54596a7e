// Reading a JPEG source's header: judging it (8-bit, a process and a sampling that libjpeg
// decodes and its tiles can be written in, whole enough to be worth reading, within the memory a
// run may take; a kind that is not cut told from a damaged file) and its EXIF orientation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/image_format.h"
#include "formats/jpeg/jpeg_lib.h"

// The picture as the file stores it and as it is shown.
struct JpegHeader {
    int32_t storedWidth = 0, storedHeight = 0;
    int32_t shownWidth = 0, shownHeight = 0;  // after the orientation: 5–8 swap them
    int orientation = 1;                      // EXIF 1–8; 1 without EXIF or for a value outside
    int components = 0;
    int32_t imcuWidth = 8, imcuHeight = 8;  // stored pixels: 8 × the largest sampling factors
    uint64_t coefficientBytes = 0;  // the whole file's DCT coefficients, as a run holds them
};

enum JpegJudgement {
    kJpegReadable = 0,
    kJpegCannotOpen = 1,
    kJpegRefused = 2,  // a kind that is not cut: 12-bit, lossless, hierarchical, a sampling that
                       // libjpeg cannot decompress or that its tiles cannot be coded in, too
                       // many coefficients
    kJpegDamaged = 3,  // cut short, spoiled markers or tables, fewer bits than its blocks need
};

// The coefficients of a run, held in memory at once, are at most this many bytes (about 700 Mpx
// at 4:2:0, 350 Mpx at 4:4:4); a larger source is refused when it is loaded, so that a run
// never fails for their memory.
const uint64_t kMostCoefficientBytes = 2ull << 30;

// Reads the header of the file at `path` (its markers up to the first scan, not the scans).
int ReadJpegHeaderOf(const char* path, JpegHeader* header);

// False when a table that a component quantises with holds a zero, which no valid file has (the
// values are 1 and up) and a re-encoding would divide by.
bool HasValidQuantizers(const jpeg_decompress_struct* decoder);

// After every scan has been read: gives each table number the table that its components' blocks
// were quantised with (latched at their first scan), where a table was defined anew after that
// scan. A tile takes the tables by number (jpeg_copy_critical_parameters, which refuses a number
// whose table is not the latched one). False for a damaged file: a component that no scan held
// (its blocks were never coded, and its table may never have been defined), or two components
// that latched different tables under one number, which no tile can hold.
bool UseLatchedQuantizers(jpeg_decompress_struct* decoder);

// Judges `decoder` after jpeg_read_header, with APP1 markers saved, for a file of `fileBytes`
// bytes: kJpegReadable with `header` filled, kJpegRefused or kJpegDamaged.
int JudgeJpegHeader(jpeg_decompress_struct* decoder, int64_t fileBytes, JpegHeader* header);

// What libjpeg's failure `messageCode` (an error or a warning, as the trap of jpeg_codec.h takes
// it) while a header is read says of the file: kJpegRefused for a kind it does not decode,
// otherwise kJpegDamaged.
int JudgementOfFailure(int messageCode);

// What the load records of a source with this header (its size as shown, the depth its sizes
// are counted at, its iMCU grid as shown).
void JpegFactsOf(const JpegHeader& header, SourceFacts* facts);

// The orientation of an EXIF block ("Exif\0\0" and its TIFF data): 1–8, 1 when it has none.
int ExifOrientation(const uint8_t* bytes, size_t count);
