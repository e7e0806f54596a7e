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

// 1 when the profile reader would not read `text` back as it was written: as the platform's
// reader does, it trims blanks (tab to carriage return, space, Ctrl-Z) around a value and takes
// a pair of quotes off a value that is wholly inside them. No trail byte is a blank or a quote.
bool NeedsQuotes(const char* text) {
    size_t length = std::strlen(text);
    if (length == 0) return false;
    auto blank = [](unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == ' '; };
    if (blank(static_cast<unsigned char>(text[0])) || blank(static_cast<unsigned char>(text[length - 1]))) return true;
    return length >= 2 && (text[0] == '"' || text[0] == '\'') && text[length - 1] == text[0];
}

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
    // The folder text goes inside a pair of double quotes when the reader would not give it back
    // as it stands (see NeedsQuotes); the reader takes the pair off again.
    const char* save = currentSettings.SAVE;
    char quoted[sizeof currentSettings.SAVE + 2];
    if (NeedsQuotes(save)) {
        std::snprintf(quoted, sizeof quoted, "\"%s\"", save);
        save = quoted;
    }
    WriteProfileText(kSection, kSaveKey, save, path);
}
