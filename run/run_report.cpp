#include "run/run_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "formats/image_format.h"
#include "platform/code_page.h"

RunReport runReport;

namespace {

// Appends a formatted text, keeping the whole report within kFormattedBytes − 1 bytes: what
// would lie beyond is cut off by bytes, as a bounded print of "%s..." with the report would.
void Append(RunReport* report, const char* format, ...) {
    char addition[kFormattedBytes];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(addition, sizeof addition, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    size_t used = std::strlen(report->text);
    size_t room = kFormattedBytes - 1 - used;
    size_t take = std::min(size_t(length), room);
    std::memcpy(report->text + used, addition, take);
    report->text[used + take] = '\0';
}

void AppendTileLine(RunReport* report, const char* tileName) {
    Append(report, "  ◇ %s\n", tileName);
    report->lastTileListed = 1;
    ++report->tilesListed;
}

// The three gap lines, where a tile line stands before them: tiles left out of the listing lie
// between the two tiles they stand between.
void AppendGapLines(RunReport* report) {
    if (report->tilesListed == 0) return;
    for (int i = 0; i < 3; ++i) Append(report, "  　　・\n");
}

// Cuts the report to at most `limit` bytes without splitting a two-byte character.
void CutReport(RunReport* report, size_t limit) { report->text[CutAtCharacter(report->text, limit)] = '\0'; }

}  // namespace

void StartReport(RunReport* report, const char* heading, const char* baseName, const char* extension) {
    report->text[0] = '\0';
    report->unsavedTiles = 0;
    report->lastTile[0] = '\0';
    report->lastTileListed = 0;
    report->tilesListed = 0;
    report->sourceTrouble = 0;
    Append(report, "%s   \n", heading);
    Append(report, "  %s%s\n    ↓\n", baseName, extension);
}

void AddTileToReport(RunReport* report, int32_t index, int32_t total, int stopping, const char* tileName) {
    CopyPath(report->lastTile, tileName);
    report->lastTileListed = 0;
    if (total <= 10) {
        AppendTileLine(report, tileName);
    } else if (index == total - 1 || stopping) {
        AppendGapLines(report);
        AppendTileLine(report, tileName);
    } else if (index < 7) {
        AppendTileLine(report, tileName);
    }
}

void ReportSourceFailure(RunReport* report) {
    report->sourceTrouble = kTileSourceFailed;
    if (report->lastTile[0] != '\0' && !report->lastTileListed) {
        AppendGapLines(report);
        AppendTileLine(report, report->lastTile);
    }
    Append(report, "  ※ 元の画像が読めなくなったため、以降は分割していません\n");
}

void ReportSourceDamaged(RunReport* report) { report->sourceTrouble = kTileSourceDamaged; }

void AddNoteToReport(RunReport* report, const char* note) { Append(report, "  %s\n", note); }

void ReportConversion(RunReport* report, const char* formatName) { Append(report, "  ※ %s形式に変換しました\n", formatName); }

void FinishReport(RunReport* report, int32_t unsavedTiles) {
    report->unsavedTiles = unsavedTiles;
    if (unsavedTiles == 0) return;
    char line[64];
    int length = std::snprintf(line, sizeof line, "  ※ 保存できなかったファイル: %d\n", unsavedTiles);
    // The line stands on a line of its own at the end, however long the listing grew.
    CutReport(report, kFormattedBytes - 1 - size_t(length) - 1);
    size_t used = std::strlen(report->text);
    if (used > 0 && report->text[used - 1] != '\n') Append(report, "\n");
    Append(report, "%s", line);
}
