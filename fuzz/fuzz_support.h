// What every harness shares: a private folder for this process, whole-file reads and writes,
// a check that stops the run with a message, and a tile checker that knows the BMP layout
// without asking the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/source_image.h"
// OutstandingPageBlocks(), for the checks that every page block is given back.
#include "platform/fuzz/pages_fuzz.h"

// Stops the run (abort: libFuzzer keeps the input) with the failed condition and where it is.
[[noreturn]] void FuzzFailure(const char* condition, const char* file, int line, const std::string& detail);

#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) FuzzFailure(#condition, __FILE__, __LINE__, std::string()); \
    } while (0)
#define FUZZ_CHECK_MSG(condition, detail) \
    do { \
        if (!(condition)) FuzzFailure(#condition, __FILE__, __LINE__, (detail)); \
    } while (0)

// A folder of this process's own, made on first use under $TMPDIR (or /tmp) and removed with
// everything in it when the process exits normally. No closing separator.
const std::string& FuzzFolder();
// A path inside it.
std::string FuzzPath(const std::string& name);

void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// false when the file cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
bool PathExists(const std::string& path);
void RemovePath(const std::string& path);
void MakeFolderAt(const std::string& path);

// Little-endian fields of a byte image; bytes past the end read as 0.
uint32_t FieldU32(const std::vector<uint8_t>& bytes, size_t offset);
uint16_t FieldU16(const std::vector<uint8_t>& bytes, size_t offset);

// Boxes the code under test raised since the last call (the native box only records them).
size_t TakeMessageCount();

// Checks a tile file that CutTile reported written for tile (column, row) of `record`'s plan,
// against the bytes the source file held (`source`) when it was cut: a 14-byte file header
// with the right sizes, the source's bytes from 14 up to its pixels with only width, height
// and image size replaced, then every pixel row copied from the source at the offset the
// layout gives, pad bytes zero. Fails the run on the first difference.
void CheckTileFile(const std::vector<uint8_t>& source, const SourceImage& record, int32_t column, int32_t row,
                   const std::vector<uint8_t>& tile);

// PNG sources for the harnesses, mended so that mutations get past the checksums: the Adler-32
// of the image data's uncompressed bytes written where its zlib stream keeps it (false when the
// stream does not end within the image data), and every chunk's CRC.
bool MendPngAdler(std::vector<uint8_t>* file);
void MendPngCrcs(std::vector<uint8_t>* file);
// Mends `file` as its last byte chooses (of 12 values): 0-2 keep it as it is, for the
// verification; 3-5 mend the Adler-32 and every CRC; the rest every CRC alone. True when the
// Adler-32 was mended over a stream that ends within the image data.
bool MendPngAsItsLastByteSays(std::vector<uint8_t>* file);
