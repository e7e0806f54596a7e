#include "app/batch_troubles.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "formats/source_load.h"
#include "image/path_split.h"

namespace {

// Each group's heading: what the files have in common, which is why they were not cut.
const char* const kSkipHeadings[kSkipReasonCount] = {
    "見つからないか開けないファイル:",
    "分割できる画像ではないファイル:",
    "対応していない種類の画像:",
    "壊れている画像:",
    "今の設定では分割できない画像:",
    "パスが長すぎるファイル:",
};

const char kDamagedHeading[] = "読めなかった画像:";
const char kSettingsAdvice[] = "分割サイズか分割数を画面で設定してください";

// A group lists at most this many names, so that the box stays readable; the rest are counted.
const int32_t kNamesPerGroup = 4;

// The longest tail of a group: "  ほか" (6 bytes), up to 10 digits, "個" and the line's end.
const size_t kTailBytes = 6 + 10 + 2 + 1;

// A text built line by line into a fixed buffer.
struct TextBuilder {
    char* text;
    size_t capacity;
    size_t used;

    // Appends when the result fits and leaves `reserve` bytes free; 0, and nothing added, otherwise.
    int Append(size_t reserve, const char* format, ...) {
        char piece[kPathBytes + 64];
        va_list arguments;
        va_start(arguments, format);
        int length = std::vsnprintf(piece, sizeof piece, format, arguments);
        va_end(arguments);
        if (length < 0 || size_t(length) >= sizeof piece || used + size_t(length) + reserve >= capacity) return 0;
        std::memcpy(text + used, piece, size_t(length) + 1);
        used += size_t(length);
        return 1;
    }
};

// The name of `path` without its folder, one line of the box: a control byte (which no file
// name holds, but a command line may) shows as "?". No trail byte of code page 932 is below 0x40.
void NameOf(const char* path, char* name, size_t capacity) {
    char copy[kPathBytes];
    CopyPath(copy, path);
    PathParts parts;
    SplitPath(copy, &parts);
    std::snprintf(name, capacity, "%s%s", parts.baseName, parts.extension);
    for (char* c = name; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) < 0x20) *c = '?';
}

// Bytes that the groups from `first` on take without their names (a heading and a tail each),
// and the advice after them: what must still fit when a name is added before them.
size_t BytesOfGroupsFrom(const SkippedPaths& skips, int first) {
    size_t bytes = skips.settingsCutNothing ? std::strlen(kSettingsAdvice) + 2 : 0;
    for (int reason = first; reason < kSkipReasonCount; ++reason)
        if (skips.counts[reason] > 0) bytes += std::strlen(kSkipHeadings[reason]) + 1 + kTailBytes;
    return bytes;
}

void AppendCounts(TextBuilder* out, const RunTroubles& run, const SkippedPaths& skips) {
    const char* separator = "";
    if (run.unsavedTiles > 0) {
        out->Append(0, "%d個のファイルで、\n分割画像%d個を保存できませんでした", run.filesWithUnsavedTiles,
                    run.unsavedTiles);
        separator = "\n";
    }
    if (run.unreadFiles > 0) {
        out->Append(0, "%s%d個のファイルを読み込めませんでした", separator, run.unreadFiles);
        separator = "\n";
    }
    if (SkippedTotal(skips) > 0) out->Append(0, "%s%d個のファイルを分割しませんでした", separator, SkippedTotal(skips));
}

void AppendDamagedNames(TextBuilder* out, const RunTroubles& run, const SkippedPaths& skips) {
    if (run.damagedNames[0] == '\0') return;
    const size_t after = BytesOfGroupsFrom(skips, 0);
    out->Append(after, "%s\n", kDamagedHeading);
    int32_t leftOut = run.damagedNamesLeftOut;
    for (const char* line = run.damagedNames; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end != nullptr ? size_t(end - line) + 1 : std::strlen(line);
        if (!out->Append(after + kTailBytes, "%.*s", int(length), line)) ++leftOut;
        line += length;
    }
    if (leftOut > 0) out->Append(after, "  ほか%d個\n", leftOut);
}

void AppendSkippedNames(TextBuilder* out, const SkippedPaths& skips) {
    for (int reason = 0; reason < kSkipReasonCount; ++reason) {
        if (skips.counts[reason] == 0) continue;
        const size_t after = BytesOfGroupsFrom(skips, reason + 1);
        out->Append(after + kTailBytes, "%s\n", kSkipHeadings[reason]);
        int32_t listed = 0;
        for (int32_t at = 0; at < skips.namesUsed && listed < kNamesPerGroup;) {
            const char* entry = skips.names + at;
            const size_t length = std::strlen(entry + 1);
            if (entry[0] == char(reason) && out->Append(after + kTailBytes, "  %s\n", entry + 1)) ++listed;
            at += int32_t(length) + 2;
        }
        // "ほか" (besides) only after names; a group that names none just counts its files.
        if (skips.counts[reason] > listed)
            out->Append(after, listed > 0 ? "  ほか%d個\n" : "  %d個\n", skips.counts[reason] - listed);
    }
}

}  // namespace

SkipReason SkipReasonOf(LoadRefusal refusal) {
    switch (refusal) {
        case kLoadNotFound: return kSkipNotFound;
        case kLoadKindNotTaken: return kSkipKindNotTaken;
        case kLoadDamaged: return kSkipDamaged;
        case kLoadPathTooLong: return kSkipPathTooLong;
        default: return kSkipNotAnImage;
    }
}

void NoteSkippedPath(SkippedPaths* skips, SkipReason reason, const char* path) {
    ++skips->counts[reason];
    char name[kPathBytes];
    NameOf(path, name, sizeof name);
    const size_t length = std::strlen(name);
    if (length == 0 || size_t(skips->namesUsed) + length + 2 > sizeof skips->names) return;
    char* entry = skips->names + skips->namesUsed;
    entry[0] = char(reason);
    std::memcpy(entry + 1, name, length + 1);
    skips->namesUsed += int32_t(length) + 2;
}

void NameDamagedSource(RunTroubles* troubles, const char* path) {
    char name[kPathBytes];
    NameOf(path, name, sizeof name);
    char line[kPathBytes + 8];
    const size_t length = size_t(std::snprintf(line, sizeof line, "  %s\n", name));
    const size_t used = std::strlen(troubles->damagedNames);
    if (used + length < sizeof troubles->damagedNames)
        std::memcpy(troubles->damagedNames + used, line, length + 1);
    else
        ++troubles->damagedNamesLeftOut;
}

int32_t SkippedTotal(const SkippedPaths& skips) {
    int32_t total = 0;
    for (int32_t count : skips.counts) total += count;
    return total;
}

int ComposeBatchTroubles(char* text, size_t capacity, const RunTroubles& run, const SkippedPaths& skips) {
    TextBuilder out = {text, capacity, 0};
    text[0] = '\0';
    if (run.unsavedTiles == 0 && run.unreadFiles == 0 && SkippedTotal(skips) == 0) return 0;
    AppendCounts(&out, run, skips);
    if (run.damagedNames[0] != '\0' || SkippedTotal(skips) > 0) {
        out.Append(0, "\n\n");
        AppendDamagedNames(&out, run, skips);
        AppendSkippedNames(&out, skips);
        if (out.used > 0 && text[out.used - 1] == '\n') text[--out.used] = '\0';  // no empty last line
    }
    if (skips.settingsCutNothing) out.Append(0, "\n\n%s", kSettingsAdvice);
    return 1;
}
