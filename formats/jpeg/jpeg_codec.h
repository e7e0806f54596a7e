// What every use of libjpeg here shares: an error manager that jumps back instead of ending the
// process and takes the codec's warnings (premature end, corrupt data, extraneous bytes) for
// failures, a source manager that reads through the platform's file handle, and a progress hook
// that gives up when the user stops.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include "formats/jpeg/jpeg_lib.h"

#include "platform/handles.h"

// One per libjpeg object; `jump` is set with setjmp before the object's first call. After a jump,
// `stopped` tells a stop from a failure.
struct JpegTrap {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    const std::atomic<int32_t>* stop = nullptr;
    bool stopped = false;
    bool outOfMemory = false;  // the failure was an allocation
};

// Gives `object` the trap's error manager (before jpeg_create_*) and, with a non-null `stop`,
// its progress hook (after it). libjpeg's own memory limit (JPEGMEM) is lifted: every array is
// held in memory.
void SetJpegTrap(jpeg_common_struct* object, JpegTrap* trap);
void WatchJpegStop(jpeg_common_struct* object, JpegTrap* trap, const std::atomic<int32_t>* stop);

// Creates `encoder` (its trap given with SetJpegTrap) writing into memory: `*bytes` and `*count`
// are malloc'd by libjpeg once it writes, and the caller's to free (also after a jump back).
void StartJpegEncoder(jpeg_compress_struct* encoder, JpegTrap* trap, const std::atomic<int32_t>* stop,
                      unsigned char** bytes, unsigned long* count);

// Reads the compressed data from `file` from its current position, in pieces of 64 KiB; the end
// of the file is a warning, so a failure.
void SetJpegFileSource(jpeg_decompress_struct* decoder, FileHandle file);
