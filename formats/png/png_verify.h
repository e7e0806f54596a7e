// Verifying a PNG source before any tile of it is written: every chunk's CRC (critical and
// ancillary), the end chunk, the zlib stream of the image data to its Adler-32, and a decode of
// every row and every chunk up to the end chunk by libspng. Only a file that passes all of it
// gives tiles: without it a file cut short, or one whose image data is spoiled behind valid CRCs
// (deflate decodes garbage until the Adler-32 at the stream's end gives it away), would leave
// tiles, some with wrong pixels.
//
// libspng alone does not check all of this: it drops an ancillary chunk whose CRC is wrong
// unless told otherwise (spng_set_crc_action), and it stops inflating once the last row is
// there, before the Adler-32 that follows it, so that the zlib check is done here with zlib.
#pragma once

#include <cstdint>

#include "formats/png/png_source.h"
#include "platform/handles.h"
#include "platform/lock.h"

enum PngVerdict {
    kPngVerified = 1,
    kPngFoundDamaged = 2,    // a checksum, a chunk or the image data is wrong, or the file is short
    kPngUnreadable = 3,      // a read failed, or the file no longer holds the image `expected` says
    kPngVerifyStopped = 4,   // `stopped` answered true
    kPngVerifyNoMemory = 5,  // the decoder's or a buffer's memory could not be had
};

// Verifies the PNG in `file` (shared with decoders on other threads through `fileLock`, which
// may be null when nothing else reads it), whose header must read as `expected`. Asks
// `stopped(context)` every few rows and every few hundred KiB read. The chunk walk with its
// inflate and the libspng decode run side by side, the walk on a thread of its own, each
// reading the file through buffers of its own; the first to fail ends the other.
int VerifyPngSource(FileHandle file, int64_t fileBytes, LockHandle fileLock, const PngHeader& expected,
                    bool (*stopped)(void* context), void* context);

// Its two passes, each alone, for a reader whose own decode of every row stands for the second
// (formats/png/png_reader.h): the chunk walk (every CRC, the end chunk, the zlib stream to its
// Adler-32), and the decode of every row and every chunk up to the end chunk by libspng. `lock`
// as `fileLock` above.
int VerifyPngChunks(FileHandle file, int64_t fileBytes, LockHandle lock, bool (*stopped)(void* context), void* context);
int VerifyPngRows(FileHandle file, int64_t fileBytes, LockHandle lock, const PngHeader& expected,
                  bool (*stopped)(void* context), void* context);
