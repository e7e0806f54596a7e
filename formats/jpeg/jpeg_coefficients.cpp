#include "formats/jpeg/jpeg_coefficients.h"

#include "formats/source_record.h"
#include "image/source_image.h"
#include "platform/files.h"

namespace {

// True when every coefficient lies in the range that 8-bit samples give (a DC value within
// ±1024, so that any two differ by a codable amount, an AC value within ±1023). A decoder takes
// larger ones from a damaged file without a word, but a tile made of them could not be coded.
bool HasCodableCoefficients(const SourceBlocks& blocks) {
    for (const SourceBlocks::Component& component : blocks.components)
        for (JBLOCKROW row : component.rows)
            for (int32_t x = 0; x < component.across; ++x) {
                const JCOEF* block = row[x];
                if (block[0] < -1024 || block[0] > 1023) return false;
                for (int k = 1; k < DCTSIZE2; ++k)
                    if (block[k] < -1023 || block[k] > 1023) return false;
            }
    return true;
}

// What a jump out of libjpeg means, once the header matched the record: damage unless it was the
// stop or an allocation.
int ResultOfJump(const JpegTrap& trap, bool headerMatches) {
    if (trap.stopped) return kTileStopped;
    if (trap.outOfMemory) return kTileMemoryFailed;
    return headerMatches ? kTileSourceDamaged : kTileSourceFailed;
}

// The header was judged when the source was loaded: one that no longer reads, or is judged
// otherwise, or no longer matches the record, is another file. Damage is what the scans show.
int ReadScans(JpegCoefficients* source, FileHandle file, int64_t fileBytes, const SourceImage* image,
              const std::atomic<int32_t>* stop, jvirt_barray_ptr** arrays) {
    jpeg_decompress_struct* decoder = &source->decoder;
    SetJpegTrap(reinterpret_cast<j_common_ptr>(decoder), &source->trap);
    volatile bool headerMatches = false;  // read after a jump back
    if (setjmp(source->trap.jump)) return ResultOfJump(source->trap, headerMatches);
    source->decoderMade = true;
    jpeg_create_decompress(decoder);
    WatchJpegStop(reinterpret_cast<j_common_ptr>(decoder), &source->trap, stop);
    SetJpegFileSource(decoder, file);
    SaveKeptMarkers(decoder);
    if (jpeg_read_header(decoder, TRUE) != JPEG_HEADER_OK) return kTileSourceFailed;
    if (JudgeJpegHeader(decoder, fileBytes, &source->header) != kJpegReadable) return kTileSourceFailed;
    SourceFacts facts;
    JpegFactsOf(source->header, &facts);
    if (!FactsMatchRecord(facts, image)) return kTileSourceFailed;
    headerMatches = true;
    ReadKeptMarkers(decoder, &source->kept);
    *arrays = jpeg_read_coefficients(decoder);
    // Every table is known once every scan has been read.
    if (!HasValidQuantizers(decoder) || !UseLatchedQuantizers(decoder)) return kTileSourceDamaged;
    return kTileWritten;
}

// The table of the blocks that the scans filled; libjpeg may jump out of it, as out of any call.
int TakeBlocks(JpegCoefficients* source, jvirt_barray_ptr* arrays) {
    if (setjmp(source->trap.jump)) return ResultOfJump(source->trap, true);
    TakeSourceBlocks(&source->decoder, arrays, &source->blocks);
    return HasCodableCoefficients(source->blocks) ? kTileWritten : kTileSourceDamaged;
}

}  // namespace

int ReadJpegCoefficients(const RunStart& start, JpegCoefficients* source) {
    const SourceImage* image = start.image;
    int64_t fileBytes = 0;
    FileHandle file = OpenRecordedSource(image, &fileBytes);
    if (file == nullptr) return kTileSourceFailed;
    jvirt_barray_ptr* arrays = nullptr;
    int result = ReadScans(source, file, fileBytes, image, start.stop, &arrays);
    CloseFileHandle(file);  // everything is read
    if (result == kTileWritten) result = TakeBlocks(source, arrays);
    source->turn = TurnOfOrientation(source->header.orientation);
    return result;
}

void ReleaseJpegCoefficients(JpegCoefficients* source) {
    if (source->decoderMade) jpeg_destroy_decompress(&source->decoder);
    source->decoderMade = false;
}
