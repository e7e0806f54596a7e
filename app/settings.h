// The split settings and the settings file "tolvek.ini" beside the executable.
#pragma once

#include <cstdint>

#include "app/app_context.h"
#include "image/source_image.h"
#include "platform/code_page.h"

// SplitMode: the value of MODE. 0 is size mode; every other value means block mode.
enum SplitMode {
    kModeSize = 0,
    kModeBlock = 1,
};

// Destination: the value of DIR. Any other value puts tiles beside the source.
enum Destination {
    kDestinationSource = 0,
    kDestinationDesktop = 1,
    kDestinationFolder = 2,
};

// The quality that a missing or out-of-range QUAL is read as, and the range of QUAL.
enum { kDefaultJpegQuality = 90, kLowestJpegQuality = 1, kHighestJpegQuality = 100 };

struct SplitSettings {
    int32_t DEVW;          // tile width in pixels (size mode)
    int32_t DEVH;          // tile height in pixels (size mode)
    int32_t DEVX;          // columns (block mode)
    int32_t DEVY;          // rows (block mode)
    int32_t MODE;          // SplitMode
    int32_t DIR;           // Destination
    char SAVE[kPathBytes]; // the save folder, used when DIR is 2
    int32_t TYPE;          // the tiles' format: a TileType (formats/image_format.h)
    int32_t QUAL;          // the quality of JPEG tiles encoded from pixels, 1 to 100
};

extern SplitSettings currentSettings;  // in force; written only by the main window and the load
extern SplitSettings defaultSettings;  // the value of every key that the file lacks

// Plans `image` as `settings` ask: PlanBySize with DEVW and DEVH when MODE is size mode,
// PlanByBlocks with DEVX and DEVY for any other MODE; then the image's format may narrow the
// plan. The one call that makes the plan the displays, the run check and a run read.
void PlanForSettings(SourceImage* image, const SplitSettings& settings);

// Fills `programFolder` from the executable's path, sets the defaults and clears the current
// settings.
void SetDefaultSettings(AppContext* context);

// Reads every field of currentSettings from the settings file, each from its default when its
// key is missing. No value is range-tested but TYPE (a value not listed is read as 0) and QUAL
// (a value outside 1 to 100 is read as 90). Without a settings path (see SettingsFilePath)
// nothing is read and currentSettings takes the defaults.
void LoadSettings(const AppContext* context);

// Writes every field of currentSettings to the settings file. The file is replaced in one step
// by a complete new one, or left exactly as it was. 1 when saved, and also when programFolder is
// empty (the start ended before anything was read: nothing to save); 0 when the settings could
// not be saved (full disk, read-only file or folder, a folder too long for the file's name).
int SaveSettings(const AppContext* context);

// Writes the settings file's path, programFolder followed by "tolvek.ini", into `out` (260
// bytes). 0, with `out` empty, when programFolder is empty or longer than 249 bytes (the name
// would not fit): no settings file is read or written then, and the defaults stay in force.
int SettingsFilePath(const AppContext* context, char* out);
