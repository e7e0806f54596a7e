#include "formats/source_record.h"

#include "image/source_image.h"

bool FileMatchesRecord(FileHandle file, const SourceImage* image) {
    FileStamp stamp;
    return GetOpenFileStamp(file, &stamp) && stamp == image->stamp;
}

bool FactsMatchRecord(const SourceFacts& facts, const SourceImage* image) {
    return facts.width == image->width && facts.height == image->height &&
           facts.bitsPerPixel == image->bitsPerPixel && facts.topDown == image->topDown;
}
