#include "formats/source_record.h"

#include "image/source_image.h"

bool FactsMatchRecord(const SourceFacts& facts, const SourceImage* image) {
    return facts.width == image->width && facts.height == image->height &&
           facts.bitsPerPixel == image->bitsPerPixel && facts.topDown == image->topDown;
}
