// The command-line scan of batch mode.
//
// The input is a command line. Checked on it as it stands (no file is touched):
// - NextCommandLinePath, with several capacities, step by step against what the scan must keep
//   (see Scan below): candidates that are the command line's own text after blanks, cut and
//   terminated, bare words never joined, quoted ones without a quote, in order, nothing lost;
// - SplitPath on every candidate: terminated parts, a drive of "X:" or nothing, an extension
//   that starts with ".", and parts that give the path back whenever they fitted;
// - FormatOfName on every candidate: a row of the table or none, decided by the extension
//   alone, whatever the case of its letters.
// Then, with "/" and "\" replaced so that every path is a plain name, BuildBatchList runs in
// the process's folder, which holds only a few fixture files, under five settings. Checked:
// - the list holds exactly the candidates, in order, that name a fixture that can be cut with
//   those settings; batchCount is their number and batchList is null exactly when it is 0;
// - every slot is NUL-terminated and zero after its text; one page block is held for the list
//   and none is left after ReleaseBatchList, which also empties the record (twice is harmless);
// - every other candidate is kept in batchSkips once, by its text: the counts add up to the
//   distinct candidates not listed; a candidate longer than 259 bytes counts as too long, one
//   of no format's name as no image, one of a format's name that names no fixture as not found;
//   the names stay inside their block, and the box composed from them is shorter than 1024
//   bytes, its lines whole; the settings are said to cut nothing exactly when nothing was
//   listed and a candidate was passed over for its plan.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "app/app_context.h"
#include "app/batch_list.h"
#include "app/batch_troubles.h"
#include "app/settings.h"
#include "formats/image_format.h"
#include "formats/source_load.h"
#include "fuzz/fuzz_support.h"
#include "image/path_split.h"
#include "image/source_image.h"
#include "tests/support/bitmap_fixture.h"

namespace {

int gHomeFolder = -1;  // the working folder the process was started in
size_t gFixtureCount = 0;
std::set<std::string> gFixtureNames;

struct Setting {
    int32_t mode, devw, devh, devx, devy;
    std::set<std::string> cuttable;  // the fixtures that give a valid plan with it
};

// Every 13 × 7 fixture can be cut in the first, second and fourth; none in the others (100 × 100
// tiles make one tile; 14 columns are more than 13). The 1 × 1 one never: one tile is no grid.
// photo.jpg holds a bitmap, and is cut as one.
const std::set<std::string> kGoodFixtures = {"a.bmp", "b.bmp", "v4.BMP", "masked.bmp", "photo.jpg"};
const Setting kSettings[] = {
    {kModeSize, 5, 3, 0, 0, kGoodFixtures},
    {kModeBlock, 0, 0, 2, 2, kGoodFixtures},
    {kModeSize, 100, 100, 2, 2, {}},
    {kModeBlock, 100, 100, 13, 7, kGoodFixtures},
    {7, 5, 3, 14, 1, {}},  // any MODE but 0 is block mode
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Walks `text` with NextCommandLinePath at `capacity` and checks each step against what the
// scan must keep, without working the candidates out a second way:
// - the found flag is 0 or 1; nothing is written when nothing is found, and then the scan is over;
// - a candidate starts after blanks only, so no word is lost; it is the text that follows there
//   (after the opening quote when it starts with one), cut to at most capacity − 1 bytes and
//   NUL-terminated, with nothing written beyond the terminator;
// - a bare candidate holds no blank and no quote (bare words are never joined); a quoted one
//   holds no quote and its closing quote comes right before where the scan goes on;
// - the scan moves forward, so the candidates come in command-line order; where it ends with a
//   candidate, that candidate reached the end of the text;
// - where it ends without one, what is left is blanks, or blanks and a quote that opens an empty
//   pair, opens no closed pair, or ends the text.
// Returns the candidates, and in `tooLong` whether each was cut.
std::vector<std::string> Scan(const char* text, int capacity, std::vector<bool>* tooLong = nullptr) {
    std::vector<std::string> paths;
    std::vector<char> out(size_t(capacity) + 8);
    const size_t limit = size_t(capacity) - 1;
    for (const char* rest = text; rest != nullptr;) {
        std::memset(out.data(), 0x7E, out.size());
        int found = -1;
        const char* next = NextCommandLinePath(out.data(), rest, capacity, &found);
        FUZZ_CHECK(found == 0 || found == 1);
        const char* start = rest;
        while (IsBlank(*start)) ++start;
        if (!found) {
            for (char c : out) FUZZ_CHECK(c == 0x7E);  // left alone
            FUZZ_CHECK(next == nullptr);
            if (*start != '\0') {
                FUZZ_CHECK(*start == '"');
                const char* closing = std::strchr(start + 1, '"');
                FUZZ_CHECK(start[1] == '\0' || closing == nullptr || closing == start + 1);
            }
            break;
        }
        const char* end = static_cast<const char*>(std::memchr(out.data(), '\0', size_t(capacity)));
        FUZZ_CHECK(end != nullptr);
        const size_t length = size_t(end - out.data());
        FUZZ_CHECK(length <= limit);
        for (size_t i = length + 1; i < out.size(); ++i) FUZZ_CHECK(out[i] == 0x7E);
        const std::string path(out.data(), length);
        const bool quoted = *start == '"';
        const char* body = quoted ? start + 1 : start;
        FUZZ_CHECK(std::strncmp(body, path.c_str(), length) == 0 && std::strlen(body) >= length);
        const char* tokenEnd = next != nullptr ? next : start + std::strlen(start);
        FUZZ_CHECK(tokenEnd > start);
        if (quoted) {
            FUZZ_CHECK(path.find('"') == std::string::npos);
            FUZZ_CHECK(tokenEnd[-1] == '"' && tokenEnd - 1 > body);  // the closing quote, after a text
            FUZZ_CHECK(std::memchr(body, '"', size_t(tokenEnd - 1 - body)) == nullptr);
            FUZZ_CHECK(length == std::min(limit, size_t(tokenEnd - 1 - body)));
        } else {
            for (char c : path) FUZZ_CHECK(!IsBlank(c) && c != '"');
            for (const char* c = body; c < tokenEnd; ++c) FUZZ_CHECK(!IsBlank(*c) && *c != '"');
            FUZZ_CHECK(*tokenEnd == '\0' || IsBlank(*tokenEnd) || *tokenEnd == '"');
            FUZZ_CHECK(length == std::min(limit, size_t(tokenEnd - body)));
        }
        FUZZ_CHECK(next == nullptr || (next > rest && *next != '\0'));
        if (next == nullptr) FUZZ_CHECK(*tokenEnd == '\0');
        if (tooLong != nullptr) tooLong->push_back(size_t(tokenEnd - body) - (quoted ? 1 : 0) > limit);
        paths.push_back(path);
        rest = next;
    }
    return paths;
}

// `text` with its ASCII letters in one case: upper when `upper`, else lower.
std::string FoldedAscii(std::string text, bool upper) {
    for (char& c : text) {
        if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return text;
}

bool Terminated(const char* part, size_t bytes) { return std::memchr(part, '\0', bytes) != nullptr; }

void CheckPathParts(const std::string& path) {
    PathParts parts;
    std::memset(&parts, 0x55, sizeof parts);
    const int fitted = SplitPath(path.c_str(), &parts);
    FUZZ_CHECK(fitted == 0 || fitted == 1);
    FUZZ_CHECK(Terminated(parts.drive, sizeof parts.drive));
    FUZZ_CHECK(Terminated(parts.directory, sizeof parts.directory));
    FUZZ_CHECK(Terminated(parts.baseName, sizeof parts.baseName));
    FUZZ_CHECK(Terminated(parts.extension, sizeof parts.extension));
    FUZZ_CHECK(parts.drive[0] == '\0' || (parts.drive[1] == ':' && parts.drive[2] == '\0'));
    FUZZ_CHECK(parts.extension[0] == '\0' || parts.extension[0] == '.');
    const std::string joined = std::string(parts.drive) + parts.directory + parts.baseName + parts.extension;
    if (fitted)
        FUZZ_CHECK_MSG(joined == path, path);
    else
        FUZZ_CHECK(path.size() >= kPathPartBytes);

    // The format is a row of the table or none, and the extension alone decides it whatever the
    // case of its letters: the same extension behind another name gives the same format. (No
    // letter is a lead byte, a separator or a dot, so the folded name splits where the original
    // does.)
    const ImageFormat* format = FormatOfName(path.c_str());
    bool inTable = format == nullptr;
    for (const ImageFormat* const* row = kImageFormats; *row != nullptr; ++row) inTable = inTable || *row == format;
    FUZZ_CHECK_MSG(inTable, path);
    if (!fitted) return;
    const std::string extension = parts.extension;
    for (const std::string& other : {"x" + extension, "x" + FoldedAscii(extension, true), "x" + FoldedAscii(extension, false)})
        FUZZ_CHECK_MSG(FormatOfName(other.c_str()) == format, path + " and " + other);
}

void WriteFixture(const std::string& name, BitmapShape shape, int64_t truncateBy = 0) {
    shape.truncateBy = truncateBy;
    WriteWholeFile(FuzzPath(name), MakeBitmap(shape));
    ++gFixtureCount;
    gFixtureNames.insert(name);
}

// The record of the paths passed over against the counts worked out from the candidates: the
// fixtures that are not listed may be passed over for any reason a file with a format's name can
// have (their plan, their depth, their damage), and no other candidate for one of those.
void CheckSkips(const SkippedPaths& skips, int32_t distinct, const int32_t (&expected)[kSkipReasonCount],
                int32_t fixturesPassedOver, bool nothingListed) {
    FUZZ_CHECK(SkippedTotal(skips) == distinct);
    for (SkipReason reason : {kSkipPathTooLong, kSkipNotFound}) FUZZ_CHECK(skips.counts[reason] == expected[reason]);
    FUZZ_CHECK(skips.counts[kSkipNotAnImage] >= expected[kSkipNotAnImage]);
    FUZZ_CHECK(skips.counts[kSkipNotAnImage] + skips.counts[kSkipKindNotTaken] + skips.counts[kSkipDamaged] +
                   skips.counts[kSkipNoPlan] ==
               expected[kSkipNotAnImage] + fixturesPassedOver);
    FUZZ_CHECK(skips.namesUsed >= 0 && size_t(skips.namesUsed) <= sizeof skips.names);
    FUZZ_CHECK(skips.settingsCutNothing == (nothingListed && skips.counts[kSkipNoPlan] > 0 ? 1 : 0));

    char text[1024];
    std::memset(text, 0x7E, sizeof text);
    const int any = ComposeBatchTroubles(text, sizeof text, RunTroubles{}, skips);
    FUZZ_CHECK(any == (distinct > 0 ? 1 : 0));
    const char* end = static_cast<const char*>(std::memchr(text, '\0', sizeof text));
    FUZZ_CHECK(end != nullptr);
    FUZZ_CHECK(any == 0 || (end > text && end[-1] != '\n'));
}

void CheckBatchList(const std::string& commandLine, const Setting& setting) {
    currentSettings.MODE = setting.mode;
    currentSettings.DEVW = setting.devw;
    currentSettings.DEVH = setting.devh;
    currentSettings.DEVX = setting.devx;
    currentSettings.DEVY = setting.devy;

    std::vector<bool> tooLong;
    const std::vector<std::string> candidates = Scan(commandLine.c_str(), kPathBytes, &tooLong);
    std::vector<std::string> expected;
    std::set<std::string> skipped;  // the distinct candidates passed over
    int32_t expectedCounts[kSkipReasonCount] = {};
    int32_t fixturesPassedOver = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::string& path = candidates[i];
        const bool fixture = gFixtureNames.count(path) > 0;
        if (!tooLong[i] && CanCut(FormatOfName(path.c_str())) && setting.cuttable.count(path)) {
            expected.push_back(path);
            continue;
        }
        if (!skipped.insert(path).second) continue;
        if (tooLong[i])
            ++expectedCounts[kSkipPathTooLong];
        else if (FormatOfName(path.c_str()) == nullptr)
            ++expectedCounts[kSkipNotAnImage];
        else if (!fixture)
            ++expectedCounts[kSkipNotFound];
        else
            ++fixturesPassedOver;
    }

    AppContext context;
    std::memset(&context, 0, sizeof context);
    context.batchCount = -3;                            // both are set by the build
    context.batchList = reinterpret_cast<char*>(&context);
    if (fchdir(gHomeFolder) != 0 || chdir(FuzzFolder().c_str()) != 0) FuzzFailure("chdir", __FILE__, __LINE__, "");
    BuildBatchList(&context, commandLine.c_str());
    if (fchdir(gHomeFolder) != 0) FuzzFailure("fchdir", __FILE__, __LINE__, "");

    FUZZ_CHECK_MSG(context.batchCount == int32_t(expected.size()), commandLine);
    FUZZ_CHECK((context.batchList == nullptr) == (context.batchCount == 0));
    FUZZ_CHECK(OutstandingPageBlocks() == (context.batchCount > 0 ? 1 : 0));
    for (int32_t i = 0; i < context.batchCount; ++i) {
        const char* slot = context.batchList + size_t(i) * kPathBytes;
        const char* end = static_cast<const char*>(std::memchr(slot, '\0', kPathBytes));
        FUZZ_CHECK(end != nullptr);
        FUZZ_CHECK_MSG(std::string(slot) == expected[size_t(i)], slot);
        for (const char* rest = end; rest < slot + kPathBytes; ++rest) FUZZ_CHECK(*rest == '\0');
    }
    CheckSkips(context.batchSkips, int32_t(skipped.size()), expectedCounts, fixturesPassedOver, expected.empty());
    ReleaseBatchList(&context);
    FUZZ_CHECK(context.batchCount == 0 && context.batchList == nullptr);
    ReleaseBatchList(&context);
    FUZZ_CHECK(context.batchCount == 0 && context.batchList == nullptr);
    FUZZ_CHECK(OutstandingPageBlocks() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gHomeFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (gHomeFolder < 0) FuzzFailure("working folder opened", __FILE__, __LINE__, "");
    BitmapShape plain;
    plain.width = 13;
    plain.height = 7;
    WriteFixture("a.bmp", plain);
    BitmapShape v5 = plain;
    v5.bitsPerPixel = 32;
    v5.kind = HeaderKind::kV5;
    WriteFixture("b.bmp", v5);
    BitmapShape v4 = plain;
    v4.kind = HeaderKind::kV4;
    WriteFixture("v4.BMP", v4);
    BitmapShape masked = v5;
    masked.kind = HeaderKind::kPlainWithMasks;
    WriteFixture("masked.bmp", masked);
    BitmapShape one = plain;
    one.width = one.height = 1;
    WriteFixture("c.bmp", one);
    WriteFixture("short.bmp", plain, 5);  // fewer rows than its header says
    WriteFixture("photo.jpg", plain);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);  // as a C text: up to a NUL
    const char* text = raw.c_str();

    // The scan step alone, at a few capacities, on the line as it stands.
    const int capacities[] = {kPathBytes, 1, 2, 1 + (size > 0 ? data[0] % 40 : 0)};
    for (int capacity : capacities) Scan(text, capacity);
    for (const std::string& path : Scan(text, kPathBytes)) CheckPathParts(path);

    // The whole list, with every path a plain name in the fixture folder.
    std::string commandLine(text);
    for (char& c : commandLine)
        if (c == '/' || c == '\\') c = '_';
    for (const Setting& setting : kSettings) CheckBatchList(commandLine, setting);

    // The scan only reads.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FuzzFolder())) files += entry.is_regular_file() ? 1 : 0;
    FUZZ_CHECK(files == gFixtureCount);
    FUZZ_CHECK(TakeMessageCount() == 0);
    return 0;
}
