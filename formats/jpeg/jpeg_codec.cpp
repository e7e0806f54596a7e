/*
 * Ties libjpeg to the program: errors and warnings leave by longjmp, input comes from a file
 * handle, and a progress hook polls the stop flag. The callbacks find their trap through the
 * object's err pointer, which SetJpegTrap aims at the trap's first member. SetJpegTrap must come
 * before the object is created and WatchJpegStop after, since creation makes the memory manager
 * that it writes to.
 */
#include "formats/jpeg/jpeg_codec.h"

#include "platform/files.h"

namespace {

enum { kSourcePieceBytes = 64 << 10 };

JpegTrap* TrapOf(j_common_ptr object) { return reinterpret_cast<JpegTrap*>(object->err); }

// The jump runs no destructors, so no frame it leaves may hold a local object that needs one.
[[noreturn]] void Fail(j_common_ptr object) {
    JpegTrap* trap = TrapOf(object);
    trap->outOfMemory = object->err->msg_code == JERR_OUT_OF_MEMORY;
    std::longjmp(trap->jump, 1);
}

void OnMessage(j_common_ptr object, int level) {
    // Levels of 0 and above are trace messages and are ignored.
    if (level < 0) Fail(object);  // a warning: the data is damaged
}

void Silent(j_common_ptr) {}

void OnProgress(j_common_ptr object) {
    JpegTrap* trap = TrapOf(object);
    if (trap->stop != nullptr && trap->stop->load() != 0) {
        trap->stopped = true;
        std::longjmp(trap->jump, 1);
    }
}

struct FileSource {
    // Must stay the first member: FillInput casts decoder->src back to the whole FileSource.
    jpeg_source_mgr manager;
    FileHandle file;
    JOCTET buffer[kSourcePieceBytes];
    JOCTET end[2];
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr decoder) {
    FileSource* source = reinterpret_cast<FileSource*>(decoder->src);
    uint32_t got = 0;
    if (!ReadFromFile(source->file, source->buffer, kSourcePieceBytes, &got) || got == 0) {
        WARNMS(decoder, JWRN_JPEG_EOF);  // jumps back: the trap takes warnings for failures
        source->end[0] = 0xFF;
        source->end[1] = JPEG_EOI;
        source->manager.next_input_byte = source->end;
        source->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
    return TRUE;
}

void SkipInput(j_decompress_ptr decoder, long count) {
    jpeg_source_mgr* source = decoder->src;
    // Each refill replaces the whole buffer, so what was left in it counts as skipped. Example:
    // skipping 100000 with 65536 buffered leaves 34464 to skip in the next piece. A count of zero
    // or less does nothing.
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        FillInput(decoder);
    }
    if (count > 0) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= size_t(count);
    }
}

void TermSource(j_decompress_ptr) {}

}  // namespace

void SetJpegTrap(jpeg_common_struct* object, JpegTrap* trap) {
    object->err = jpeg_std_error(&trap->manager);
    trap->manager.error_exit = Fail;
    trap->manager.emit_message = OnMessage;
    trap->manager.output_message = Silent;
}

void WatchJpegStop(jpeg_common_struct* object, JpegTrap* trap, const std::atomic<int32_t>* stop) {
    object->mem->max_memory_to_use = 0;
    // The memory limit is already lifted here, so that holds without a stop flag too.
    if (stop == nullptr) return;
    trap->stop = stop;
    trap->progress.progress_monitor = OnProgress;
    object->progress = &trap->progress;
}

void StartJpegEncoder(jpeg_compress_struct* encoder, JpegTrap* trap, const std::atomic<int32_t>* stop,
                      unsigned char** bytes, unsigned long* count) {
    jpeg_create_compress(encoder);
    WatchJpegStop(reinterpret_cast<j_common_ptr>(encoder), trap, stop);
    jpeg_mem_dest(encoder, bytes, count);
}

void SetJpegFileSource(jpeg_decompress_struct* decoder, FileHandle file) {
    // Permanent pool memory lasts until the decoder is destroyed. The handle is only borrowed and
    // is not closed here.
    FileSource* source = static_cast<FileSource*>(
        (*decoder->mem->alloc_small)(reinterpret_cast<j_common_ptr>(decoder), JPOOL_PERMANENT, sizeof(FileSource)));
    source->file = file;
    source->manager.init_source = InitSource;
    source->manager.fill_input_buffer = FillInput;
    source->manager.skip_input_data = SkipInput;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = TermSource;
    source->manager.next_input_byte = nullptr;
    // An empty buffer makes libjpeg's first read call FillInput.
    source->manager.bytes_in_buffer = 0;
    decoder->src = &source->manager;
}
