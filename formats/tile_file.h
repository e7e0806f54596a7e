// Writing a tile's file whole, whatever its format.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the `count` bytes at `bytes` to `path` (in pieces of at most kFilePieceBytes, one for
// any tile a BMP file can hold), replacing any file of that name. 1 when the whole file was written; 0 when
// it could not be created or completely written, and then no file is left: a full disk or a
// lost device leaves no half-written tile.
int WriteWholeFile(const char* path, const uint8_t* bytes, size_t count);

// As WriteWholeFile, into a file that must not exist yet: 0, and the file of that name left as it
// is, when one does.
int WriteNewWholeFile(const char* path, const uint8_t* bytes, size_t count);
