/*
 * Ties a run to the file that was loaded: both opening functions compare its stamp with the
 * record's, and FactsMatchRecord compares what a judge reads.
 */
#include "formats/source_record.h"

#include "image/source_image.h"

bool FileMatchesRecord(FileHandle file, const SourceImage* image) {
    FileStamp stamp;
    return GetOpenFileStamp(file, &stamp) && stamp == image->stamp;
}

FileHandle OpenRecordedSource(const SourceImage* image, int64_t* fileBytes) {
    if (!image->planValid) return nullptr;
    return OpenLoadedSource(image, fileBytes);
}

FileHandle OpenLoadedSource(const SourceImage* image, int64_t* fileBytes) {
    FileHandle file = OpenFileForReading(image->path);
    if (file == nullptr) return nullptr;
    // The stamp is read through the handle that is returned, so the check is of the very file the
    // caller will read.
    if (!FileMatchesRecord(file, image) || !GetOpenFileSize(file, fileBytes)) {
        CloseFileHandle(file);
        return nullptr;
    }
    return file;
}

bool FactsMatchRecord(const SourceFacts& facts, const SourceImage* image) {
    return facts.width == image->width && facts.height == image->height &&
           facts.bitsPerPixel == image->bitsPerPixel && facts.topDown == image->topDown;
}
