// What a batch did not cut, told in one box when it is over: the paths its list passed over at
// the start, each with its reason, and what went wrong during its runs. Every record here has a
// fixed size, however many paths the command line holds: past the room for names, files are
// only counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/source_load.h"
#include "image/source_image.h"

// Why the list passed over a path; also the order of the box's groups.
enum SkipReason {
    kSkipNotFound = 0,      // missing, or it cannot be opened
    kSkipNotAnImage = 1,    // no image the program takes, or a name of no format
    kSkipKindNotTaken = 2,  // an image of a kind that is not cut (a 16-bit bitmap, a GIF, ...)
    kSkipDamaged = 3,
    kSkipNoPlan = 4,        // the settings in force give no plan of two tiles or more for it
    kSkipPathTooLong = 5,   // longer than 259 bytes: the name it would be cut to is not tested
    kSkipReasonCount = 6,
};

// The reason of a load's refusal (not kLoadAccepted).
SkipReason SkipReasonOf(LoadRefusal refusal);

struct SkippedPaths {
    int32_t counts[kSkipReasonCount];  // paths passed over, each path once, by reason
    // Each name kept: its reason's byte, the name without its folder, a NUL; in command-line order.
    char names[640];
    int32_t namesUsed;  // bytes of `names` taken
    // No image was listed, and at least one was passed over for its plan: the settings
    // themselves cut nothing, and the box says where to set them.
    int32_t settingsCutNothing;
};

// What went wrong during the batch's runs.
struct RunTroubles {
    int32_t unsavedTiles;           // tiles the runs could not save
    int32_t filesWithUnsavedTiles;  // the runs that left tiles unsaved
    int32_t unreadFiles;            // listed files that could not be read at their turn, or turned out damaged
    // The sources found damaged or failing during their run, one "  name\n" a line, and how
    // many more there were than the list holds.
    char damagedNames[512];
    int32_t damagedNamesLeftOut;
};

// Counts `path` under `reason`, and keeps its name while there is room for it.
void NoteSkippedPath(SkippedPaths* skips, SkipReason reason, const char* path);

// Adds the name of the source at `path` to the run's list of damaged sources.
void NameDamagedSource(RunTroubles* troubles, const char* path);

// Paths passed over, for all reasons.
int32_t SkippedTotal(const SkippedPaths& skips);

// The box's text for all of it into `text` (`capacity` bytes), its lines broken where Japanese
// reads well (the box wraps a long line at any character): first the counts, then the names,
// grouped, each group's names cut short with "ほか%d個" when they are many or do not fit, and
// last, when the settings cut nothing, where to set them. 0, with `text` empty, when there is
// nothing to tell.
int ComposeBatchTroubles(char* text, size_t capacity, const RunTroubles& run, const SkippedPaths& skips);
