#include "app/batch_list.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

#include "app/settings.h"
#include "formats/image_format.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "platform/pages.h"

namespace {

// The tests of a candidate, in order, each on the scratch record and without a message: its
// length, the load, a format that is cut, a valid plan. False, with the reason, when the first
// of them that fails passes the path over.
bool CanBeCut(SourceImage* scratch, const char* path, size_t fullLength, SkipReason* reason) {
    if (fullLength >= kPathBytes) {
        *reason = kSkipPathTooLong;
        return false;
    }
    LoadRefusal why = kLoadAccepted;
    if (!LoadSourceImage(scratch, nullptr, path, 0, &why)) {
        *reason = SkipReasonOf(why);
        return false;
    }
    if (!CanCut(scratch->format)) {
        *reason = kSkipKindNotTaken;
        return false;
    }
    PlanForSettings(scratch, currentSettings);
    *reason = kSkipNoPlan;
    return scratch->planValid == 1;
}

// 1 when the scan of `commandLine` yields `path` in a step that starts before `before`.
bool GivenBefore(const char* commandLine, const char* before, const char* path) {
    char earlier[kPathBytes];
    for (const char* rest = commandLine; rest != nullptr && rest < before;) {
        int found = 0;
        rest = NextCommandLinePath(earlier, rest, kPathBytes, &found);
        if (found && std::strcmp(earlier, path) == 0) return true;
    }
    return false;
}

// Walks the command line; calls `accept` for each path that can be cut, until it returns false,
// and `skip` with the reason and the step's start for each that cannot.
template <typename Accept, typename Skip>
void ScanPaths(SourceImage* scratch, const char* commandLine, Accept accept, Skip skip) {
    char candidate[kPathBytes];
    for (const char* rest = commandLine; rest != nullptr;) {
        const char* step = rest;
        int found = 0;
        size_t fullLength = 0;
        rest = NextCommandLinePath(candidate, rest, kPathBytes, &found, &fullLength);
        if (!found) continue;
        SkipReason reason = kSkipNotFound;
        if (!CanBeCut(scratch, candidate, fullLength, &reason))
            skip(reason, candidate, step);
        else if (!accept(candidate))
            return;
    }
}

}  // namespace

const char* NextQuotedPath(char* out, const char* text, int capacity, int* found, size_t* fullLength) {
    *found = 0;
    const char* opening = std::strchr(text, '"');
    if (opening == nullptr || opening[1] == '\0') return nullptr;
    const char* closing = std::strchr(opening + 1, '"');
    if (closing == nullptr || closing == opening + 1) return nullptr;
    CopyBytesCut(out, size_t(capacity), opening + 1, size_t(closing - opening - 1));
    if (fullLength != nullptr) *fullLength = size_t(closing - opening - 1);
    *found = 1;
    return closing[1] == '\0' ? nullptr : closing + 1;
}

const char* NextCommandLinePath(char* out, const char* text, int capacity, int* found, size_t* fullLength) {
    *found = 0;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '\0') return nullptr;
    if (*text == '"') return NextQuotedPath(out, text, capacity, found, fullLength);
    // A bare word. A trail byte of code page 932 is 0x40 or more, so it is never taken for a
    // blank or a quote, and the word can be ended byte by byte.
    size_t length = std::strcspn(text, " \t\"");
    CopyBytesCut(out, size_t(capacity), text, length);
    if (fullLength != nullptr) *fullLength = length;
    *found = 1;
    return text[length] == '\0' ? nullptr : text + length;
}

void BuildBatchList(AppContext* context, const char* commandLine) {
    SourceImage scratch;
    InitSourceImage(&scratch);
    context->batchCount = 0;
    context->batchList = nullptr;
    SkippedPaths* skips = &context->batchSkips;
    std::memset(skips, 0, sizeof *skips);

    // The paths passed over are told from this pass alone, each once. The hashes of those met
    // so far spare a rescan of the command line for each of them: only a hash met before is
    // looked up again.
    int32_t count = 0;
    std::unordered_set<size_t> skippedHashes;
    ScanPaths(
        &scratch, commandLine, [&](const char*) { return ++count, true; },
        [&](SkipReason reason, const char* path, const char* step) {
            if (!skippedHashes.insert(std::hash<std::string_view>()(path)).second && GivenBefore(commandLine, step, path))
                return;
            NoteSkippedPath(skips, reason, path);
        });
    skips->settingsCutNothing = count == 0 && skips->counts[kSkipNoPlan] > 0;
    if (count == 0) return;

    char* list = static_cast<char*>(AllocateZeroedPages(uint64_t(count) * kPathBytes));
    if (list == nullptr) return;  // no list, no batch: as if no path had been accepted

    // Files can change between the passes: store at most `count`, and count what was stored,
    // so that no slot of the list is ever empty.
    int32_t stored = 0;
    InitSourceImage(&scratch);
    ScanPaths(
        &scratch, commandLine,
        [&](const char* path) {
            CopyPath(list + size_t(stored) * kPathBytes, path);
            return ++stored < count;
        },
        [](SkipReason, const char*, const char*) {});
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
