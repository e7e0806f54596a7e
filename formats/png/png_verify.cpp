#include "formats/png/png_verify.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <zlib.h>

#include "formats/read_ahead.h"
#include "platform/threads.h"

namespace {

const uint32_t kReadBytes = 256 * 1024, kInflateBytes = 256 * 1024;

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t BigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Reads the file from its start, in the order of its bytes, through a buffer of its own
// (formats/read_ahead.h), telling what an end or a failed read means for the verdict.
class SequentialReader {
public:
    SequentialReader(FileHandle file, int64_t fileBytes, LockHandle lock, uint8_t* buffer)
        : ahead_(file, fileBytes, lock, buffer, kReadBytes) {}

    // kPngVerified when `count` bytes were read into `to` (which may be null to pass over them,
    // their CRC still counted into `crc` when that is not null); kPngFoundDamaged when the file
    // ends first, kPngUnreadable when a read fails.
    int Read(uint8_t* to, uint32_t count, uLong* crc) {
        while (count > 0) {
            const uint8_t* bytes;
            uint32_t take;
            int result = Peek(count, &bytes, &take);
            if (result != kPngVerified) return result;
            if (crc != nullptr) *crc = crc32(*crc, bytes, take);
            if (to != nullptr) {
                std::memcpy(to, bytes, take);
                to += take;
            }
            ahead_.Take(take);
            count -= take;
        }
        return kPngVerified;
    }

    // The bytes of the buffer not yet read, up to `most`: a view that the next Read moves past.
    int Peek(uint32_t most, const uint8_t** bytes, uint32_t* count) {
        switch (ahead_.Next(most, bytes, count)) {
            case ReadAhead::kFilled: return kPngVerified;
            case ReadAhead::kEnded: return kPngFoundDamaged;
            default: return kPngUnreadable;
        }
    }

private:
    ReadAhead ahead_;
};

struct FreeBuffer {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};

}  // namespace

// The chunk walk: every chunk's CRC checked with zlib's crc32, the image data inflated to the
// end of its zlib stream, where zlib checks the Adler-32.

int VerifyPngChunks(FileHandle file, int64_t fileBytes, LockHandle lock, bool (*stopped)(void*), void* context) {
    std::unique_ptr<uint8_t, FreeBuffer> buffer(static_cast<uint8_t*>(std::malloc(kReadBytes + kInflateBytes)));
    if (!buffer) return kPngVerifyNoMemory;
    SequentialReader reader(file, fileBytes, lock, buffer.get());
    uint8_t* inflated = buffer.get() + kReadBytes;
    uint8_t signature[8];
    int result = reader.Read(signature, 8, nullptr);
    if (result != kPngVerified) return result;
    if (std::memcmp(signature, kSignature, 8) != 0) return kPngFoundDamaged;

    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit(&stream) != Z_OK) return kPngVerifyNoMemory;
    struct EndStream {
        z_stream* stream;
        ~EndStream() { inflateEnd(stream); }
    } ending{&stream};
    bool streamEnded = false;
    for (;;) {
        uint8_t head[8];
        result = reader.Read(head, 8, nullptr);
        if (result != kPngVerified) return result;
        const uint32_t length = BigEndian32(head);
        if (length > 0x7FFFFFFFu) return kPngFoundDamaged;
        uLong crc = crc32(0, head + 4, 4);
        const bool imageData = std::memcmp(head + 4, "IDAT", 4) == 0;
        const bool end = std::memcmp(head + 4, "IEND", 4) == 0;
        uint32_t left = length;
        while (left > 0) {
            if (stopped(context)) return kPngVerifyStopped;
            if (!imageData || streamEnded) {
                // Bytes after the stream's end are not inflated: libspng passes over them too.
                uint32_t take = left < kReadBytes ? left : kReadBytes;
                result = reader.Read(nullptr, take, &crc);
                if (result != kPngVerified) return result;
                left -= take;
                continue;
            }
            const uint8_t* bytes;
            uint32_t count;
            result = reader.Peek(left, &bytes, &count);
            if (result != kPngVerified) return result;
            stream.next_in = const_cast<uint8_t*>(bytes);
            stream.avail_in = count;
            while (stream.avail_in > 0 && !streamEnded) {
                stream.next_out = inflated;
                stream.avail_out = kInflateBytes;
                int inflatedResult = inflate(&stream, Z_NO_FLUSH);
                if (inflatedResult == Z_STREAM_END)
                    streamEnded = true;
                else if (inflatedResult == Z_MEM_ERROR)
                    return kPngVerifyNoMemory;
                else if (inflatedResult != Z_OK && inflatedResult != Z_BUF_ERROR)
                    return kPngFoundDamaged;  // a wrong Adler-32 among them
            }
            uint32_t used = count - stream.avail_in;
            result = reader.Read(nullptr, used, &crc);
            if (result != kPngVerified) return result;
            left -= used;
            if (streamEnded) continue;
        }
        uint8_t stored[4];
        result = reader.Read(stored, 4, nullptr);
        if (result != kPngVerified) return result;
        if (BigEndian32(stored) != uint32_t(crc)) return kPngFoundDamaged;
        if (end) return length == 0 && streamEnded ? kPngVerified : kPngFoundDamaged;
    }
}

// The decode: every row and every chunk to the end chunk with libspng, every CRC an error.
int VerifyPngRows(FileHandle file, int64_t fileBytes, LockHandle lock, const PngHeader& expected,
                  bool (*stopped)(void*), void* context) {
    std::unique_ptr<PngDecoder> decoder(new (std::nothrow) PngDecoder(file, fileBytes, lock));
    if (!decoder) return kPngVerifyNoMemory;
    if (!decoder->RequireEveryCrc()) return kPngVerifyNoMemory;  // only a context not made
    PngHeader header;
    int opened = decoder->Open(&header);
    if (opened == kPngDamaged) return kPngFoundDamaged;
    if (opened != kPngReadable || header.width != expected.width || header.height != expected.height ||
        header.bitDepth != expected.bitDepth || header.colorType != expected.colorType ||
        header.interlaced != expected.interlaced)
        return kPngUnreadable;
    std::unique_ptr<uint8_t, FreeBuffer> row(static_cast<uint8_t*>(std::calloc(size_t(header.rowBytes), 1)));
    if (!row) return kPngVerifyNoMemory;
    if (!decoder->BeginRows()) return kPngFoundDamaged;
    for (;;) {
        if (stopped(context)) return kPngVerifyStopped;
        int decoded = decoder->DecodeRow(row.get(), header.rowBytes);
        if (decoded == PngDecoder::kRowFailed) return kPngFoundDamaged;
        if (decoded == PngDecoder::kRowLast) break;
    }
    return decoder->Finish() ? kPngVerified : kPngFoundDamaged;
}

namespace {

// The two passes run side by side, each on its own reads of the file: the chunk walk on a
// thread of its own, the decode on the caller's. Each asks the other's failure as well as the
// caller's `stopped`, so that a source found damaged by one pass ends the other at once.
struct SideBySide {
    FileHandle file;
    int64_t fileBytes;
    LockHandle lock;
    bool (*stopped)(void*);
    void* context;
    std::atomic<int32_t> failed{0};  // set by the pass that ends without verifying
    int walked = kPngVerifyStopped;
};

bool EitherStopped(void* argument) {
    SideBySide* both = static_cast<SideBySide*>(argument);
    return both->failed != 0 || both->stopped(both->context);
}

int WalkBeside(void* argument) {
    SideBySide* both = static_cast<SideBySide*>(argument);
    try {
        both->walked = VerifyPngChunks(both->file, both->fileBytes, both->lock, EitherStopped, both);
    } catch (const std::bad_alloc&) {
        both->walked = kPngVerifyNoMemory;
    }
    if (both->walked != kPngVerified) both->failed = 1;
    return 1;
}

// The verdict of both passes: a finding of either before a stop that the other's failure made.
int Combined(int walked, int decoded) {
    if (walked != kPngVerified && walked != kPngVerifyStopped) return walked;
    if (decoded != kPngVerified && decoded != kPngVerifyStopped) return decoded;
    return walked == kPngVerified && decoded == kPngVerified ? kPngVerified : kPngVerifyStopped;
}

}  // namespace

int VerifyPngSource(FileHandle file, int64_t fileBytes, LockHandle fileLock, const PngHeader& expected,
                    bool (*stopped)(void*), void* context) {
    // The passes share the handle: without a lock of the caller's, they take one of their own.
    LockHandle ownLock = fileLock == nullptr ? CreateLock() : nullptr;
    SideBySide both{file, fileBytes, fileLock != nullptr ? fileLock : ownLock, stopped, context};
    struct DeleteOwnLock {
        LockHandle lock;
        ~DeleteOwnLock() {
            if (lock != nullptr) DeleteLock(lock);
        }
    } deleting{ownLock};
    ThreadHandle walker = nullptr;
    try {
        walker = StartThread(WalkBeside, &both);
    } catch (const std::bad_alloc&) {
        walker = nullptr;
    }
    if (walker == nullptr) {
        // No second thread: one pass after the other.
        WalkBeside(&both);
        if (both.walked != kPngVerified) return both.walked;
    }
    int decoded;
    try {
        decoded = VerifyPngRows(file, fileBytes, both.lock, expected, EitherStopped, &both);
    } catch (const std::bad_alloc&) {  // the decoder's read-ahead buffer
        decoded = kPngVerifyNoMemory;
    }
    if (decoded != kPngVerified) both.failed = 1;
    if (walker != nullptr) JoinThread(walker);
    return Combined(both.walked, decoded);
}
