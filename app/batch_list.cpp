#include "app/batch_list.h"

#include <cstring>

#include "app/settings.h"
#include "formats/image_format.h"
#include "image/source_image.h"
#include "platform/pages.h"

namespace {

// The three tests of a candidate, in order, each on the scratch record and without a message.
bool CanBeCut(SourceImage* scratch, const char* path) {
    if (!CanCut(FormatOfName(path))) return false;
    if (!LoadSourceImage(scratch, nullptr, path, 0)) return false;
    PlanForSettings(scratch, currentSettings);
    return scratch->planValid == 1;
}

// Walks the command line; calls `accept` for each path that can be cut, until it returns false.
template <typename Accept>
void ScanAcceptedPaths(SourceImage* scratch, const char* commandLine, Accept accept) {
    char candidate[kPathBytes];
    for (const char* rest = commandLine; rest != nullptr;) {
        int found = 0;
        rest = NextCommandLinePath(candidate, rest, kPathBytes, &found);
        if (found && CanBeCut(scratch, candidate) && !accept(candidate)) return;
    }
}

}  // namespace

const char* NextQuotedPath(char* out, const char* text, int capacity, int* found) {
    *found = 0;
    const char* opening = std::strchr(text, '"');
    if (opening == nullptr || opening[1] == '\0') return nullptr;
    const char* closing = std::strchr(opening + 1, '"');
    if (closing == nullptr || closing == opening + 1) return nullptr;
    CopyBytesCut(out, size_t(capacity), opening + 1, size_t(closing - opening - 1));
    *found = 1;
    return closing[1] == '\0' ? nullptr : closing + 1;
}

const char* NextCommandLinePath(char* out, const char* text, int capacity, int* found) {
    *found = 0;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '\0') return nullptr;
    if (*text == '"') return NextQuotedPath(out, text, capacity, found);
    // A bare word. A trail byte of code page 932 is 0x40 or more, so it is never taken for a
    // blank or a quote, and the word can be ended byte by byte.
    size_t length = std::strcspn(text, " \t\"");
    CopyBytesCut(out, size_t(capacity), text, length);
    *found = 1;
    return text[length] == '\0' ? nullptr : text + length;
}

void BuildBatchList(AppContext* context, const char* commandLine) {
    SourceImage scratch;
    InitSourceImage(&scratch);
    context->batchCount = 0;
    context->batchList = nullptr;

    int32_t count = 0;
    ScanAcceptedPaths(&scratch, commandLine, [&](const char*) { return ++count, true; });
    if (count == 0) return;

    char* list = static_cast<char*>(AllocateZeroedPages(uint64_t(count) * kPathBytes));
    if (list == nullptr) return;  // no list, no batch: as if no path had been accepted

    // Files can change between the passes: store at most `count`, and count what was stored,
    // so that no slot of the list is ever empty.
    int32_t stored = 0;
    InitSourceImage(&scratch);
    ScanAcceptedPaths(&scratch, commandLine, [&](const char* path) {
        CopyPath(list + size_t(stored) * kPathBytes, path);
        return ++stored < count;
    });
    if (stored == 0) {
        ReleasePages(list);
        return;
    }
    context->batchCount = stored;
    context->batchList = list;
}

void ReleaseBatchList(AppContext* context) {
    context->batchCount = 0;
    if (context->batchList != nullptr) {
        ReleasePages(context->batchList);
        context->batchList = nullptr;
    }
}
