#include "image/source_image.h"

#include <cstring>

#include "formats/image_format.h"
#include "image/path_split.h"
#include "platform/error_box.h"

void InitSourceImage(SourceImage* image) { std::memset(image, 0, sizeof *image); }

const ImageFormat* FormatOfName(const char* path) {
    char copy[kPathBytes];
    CopyPath(copy, path);
    PathParts parts;
    SplitPath(copy, &parts);
    return FormatForExtension(parts.extension);
}

namespace {

int Refuse(LoadRefusal* why, LoadRefusal reason) {
    if (why != nullptr) *why = reason;
    return 0;
}

}  // namespace

int LoadSourceImage(SourceImage* image, WindowHandle owner, const char* path, int showMessages, LoadRefusal* why) {
    if (why != nullptr) *why = kLoadAccepted;
    char copy[kPathBytes];
    if (!CopyPath(copy, path) || copy[0] == '\0') return Refuse(why, kLoadPathTooLong);
    const ImageFormat* format = FormatOfName(copy);
    if (format == nullptr) return Refuse(why, kLoadNotAnImage);

    SourceFacts facts;
    int judgement = format->judge != nullptr ? format->judge(copy, &facts) : int(kSourceRefused);
    if (judgement == kSourceCannotOpen) return Refuse(why, kLoadNotFound);
    if (judgement != kSourceAccepted) {
        const bool damaged = judgement == kSourceDamaged;
        const char* text = facts.refusal != nullptr ? facts.refusal : damaged ? format->damagedRefusal : format->refusal;
        if (showMessages) ShowErrorBox(owner, text);
        return Refuse(why, damaged ? kLoadDamaged : kLoadKindNotTaken);
    }
    // Only these fields: the plan keeps what it held until the caller plans anew.
    std::memcpy(image->path, copy, sizeof copy);
    image->ownerWindow = owner;
    image->loaded = 1;
    image->width = facts.width;
    image->height = facts.height;
    image->bitsPerPixel = facts.bitsPerPixel;
    image->topDown = facts.topDown;
    image->format = format;
    return 1;
}
