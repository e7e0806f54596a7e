#include "app/settings.h"

#include <cstdio>
#include <cstring>

#include "platform/profile.h"
#include "platform/shell_folders.h"

SplitSettings currentSettings;
SplitSettings defaultSettings;

namespace {

const char kSection[] = "PARAM";
const char kFileName[] = "tolvek.ini";
const char kSaveKey[] = "SAVE";

// The integer keys, in the order in which they are read and written.
struct IntegerKey {
    const char* key;
    int32_t SplitSettings::*field;
};

const IntegerKey kIntegerKeys[] = {
    {"DEVW", &SplitSettings::DEVW}, {"DEVH", &SplitSettings::DEVH}, {"DEVX", &SplitSettings::DEVX},
    {"DEVY", &SplitSettings::DEVY}, {"MODE", &SplitSettings::MODE}, {"DIR", &SplitSettings::DIR},
};

}  // namespace

void SetDefaultSettings(AppContext* context) {
    char programPath[kPathBytes];
    GetProgramPath(programPath);
    PathParts parts;
    // The splitter's result is not needed: a folder part that it had to cut is 255 bytes long,
    // too long for SettingsFilePath, so a cut folder never names a settings file.
    SplitPath(programPath, &parts);
    std::snprintf(context->programFolder, sizeof context->programFolder, "%s%s", parts.drive, parts.directory);

    defaultSettings = SplitSettings{100, 100, 2, 2, kModeSize, kDestinationSource, ""};
    std::memset(&currentSettings, 0, sizeof currentSettings);
}

int SettingsFilePath(const AppContext* context, char* out) {
    size_t length = std::strlen(context->programFolder);
    if (length == 0 || length + std::strlen(kFileName) >= kPathBytes) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, context->programFolder, length);
    std::memcpy(out + length, kFileName, sizeof kFileName);
    return 1;
}

void LoadSettings(const AppContext* context) {
    char path[kPathBytes];
    if (!SettingsFilePath(context, path)) {
        currentSettings = defaultSettings;
        return;
    }
    // The reader's unsigned result is stored as it stands, so the text -5 gives -5.
    for (const IntegerKey& integer : kIntegerKeys)
        currentSettings.*integer.field =
            static_cast<int32_t>(ReadProfileInt(kSection, integer.key, defaultSettings.*integer.field, path));
    ReadProfileText(kSection, kSaveKey, defaultSettings.SAVE, currentSettings.SAVE, sizeof currentSettings.SAVE, path);
}

void SaveSettings(const AppContext* context) {
    char path[kPathBytes];
    if (!SettingsFilePath(context, path)) return;
    // Every field is written, changed or not; a failed write loses the values without a word.
    for (const IntegerKey& integer : kIntegerKeys) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(currentSettings.*integer.field));
        WriteProfileText(kSection, integer.key, text, path);
    }
    WriteProfileText(kSection, kSaveKey, currentSettings.SAVE, path);
}
