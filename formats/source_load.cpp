/*
 * Turns a path into a loaded source in stages, each of which can end the load: the name must have
 * a known extension, the first bytes choose the format, and that format's judge gives the facts.
 * The record is written only after the last stage, so a refusal leaves it as it was.
 */
#include "formats/source_load.h"

#include <cstring>

#include "formats/image_format.h"
#include "formats/uncut_images.h"
#include "image/path_split.h"
#include "platform/error_box.h"
#include "platform/files.h"
#include "platform/scoped_file.h"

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

// Reads up to kSignatureBytes from the start of the file into `head`, and its stamp; false when
// it cannot be opened or read.
bool ReadHead(const char* path, uint8_t* head, uint32_t* length, FileStamp* stamp) {
    ScopedFile file(OpenFileForReading(path));
    if (!file || !GetOpenFileStamp(file.get(), stamp)) return false;
    *length = 0;
    // A read may give fewer bytes than asked, so it is repeated; a file shorter than
    // kSignatureBytes is no failure, and `length` tells how much of `head` is filled.
    while (*length < kSignatureBytes) {
        uint32_t got = 0;
        if (!ReadFromFile(file.get(), head + *length, kSignatureBytes - *length, &got)) return false;
        if (got == 0) break;
        *length += got;
    }
    return true;
}

}  // namespace

int LoadSourceImage(SourceImage* image, WindowHandle owner, const char* path, int showMessages, LoadRefusal* why) {
    if (why != nullptr) *why = kLoadAccepted;
    char copy[kPathBytes];
    if (!CopyPath(copy, path) || copy[0] == '\0') return Refuse(why, kLoadPathTooLong);
    // The name only admits the file; what it holds chooses the format that judges and cuts it.
    if (FormatOfName(copy) == nullptr) return Refuse(why, kLoadNotAnImage);
    uint8_t head[kSignatureBytes];
    uint32_t headBytes = 0;
    FileStamp stamp;
    // The stamp is taken before the judging, which gets only the path: a file rewritten in between
    // then fails FileMatchesRecord, if its size or last write changed, instead of being cut by the
    // facts of other content.
    if (!ReadHead(copy, head, &headBytes, &stamp)) return Refuse(why, kLoadNotFound);
    const ImageFormat* format = FormatOfSignature(head, headBytes);
    if (format == nullptr) {
        UncutContent content = JudgeUncutContent(head, headBytes);
        if (showMessages) ShowErrorBox(owner, content.refusal);
        return Refuse(why, content.knownKind ? kLoadKindNotTaken : kLoadNotAnImage);
    }

    SourceFacts facts;
    // A format without a judge refuses every file.
    int judgement = format->judge != nullptr ? format->judge(copy, &facts) : int(kSourceRefused);
    if (judgement == kSourceCannotOpen) return Refuse(why, kLoadNotFound);
    if (judgement != kSourceAccepted) {
        const bool damaged = judgement == kSourceDamaged;
        // The judge's own text goes first; without one, damage and an unfit kind each have the
        // format's general text.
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
    image->layout = facts.layout;
    image->stamp = stamp;
    image->blockGrid = facts.blockGrid;
    return 1;
}
