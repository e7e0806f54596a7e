#include "app/settings.h"

#include <cstdio>
#include <cstring>

#include "formats/image_format.h"
#include "image/path_split.h"
#include "image/split_plan.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/shell_folders.h"

SplitSettings currentSettings;
SplitSettings defaultSettings;

namespace {

const char kSection[] = "PARAM";
const char kFileName[] = "tolvek.ini";
// The new settings file is written under this name beside the old one; as long as the old
// name, so that it fits wherever the settings file's path does.
const char kCopyName[] = "tolvek.tmp";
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
// Written after SAVE, since the file had its keys in that order before these were added.
const IntegerKey kTileKeys[] = {{"TYPE", &SplitSettings::TYPE}, {"QUAL", &SplitSettings::QUAL}};

// True when the profile reader would not read `text` back as it was written: as the platform's
// reader does, it trims blanks (tab to carriage return, space, Ctrl-Z) around a value and takes
// a pair of quotes off a value that is wholly inside them. No trail byte is a blank or a quote.
bool NeedsQuotes(const char* text) {
    size_t length = std::strlen(text);
    if (length == 0) return false;
    auto blank = [](unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == ' '; };
    if (blank(static_cast<unsigned char>(text[0])) || blank(static_cast<unsigned char>(text[length - 1]))) return true;
    return length >= 2 && (text[0] == '"' || text[0] == '\'') && text[length - 1] == text[0];
}

// programFolder followed by `name`, in 260 bytes; false when it does not fit.
bool PathInProgramFolder(const AppContext* context, const char* name, char* out) {
    size_t length = std::strlen(context->programFolder);
    size_t nameLength = std::strlen(name);
    if (length == 0 || length + nameLength >= kPathBytes) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, context->programFolder, length);
    std::memcpy(out + length, name, nameLength + 1);
    return true;
}

// Writes the keys of currentSettings in `keys` into the file at `path`; false when a write fails.
template <size_t count>
bool WriteIntegerKeys(const IntegerKey (&keys)[count], const char* path) {
    for (const IntegerKey& integer : keys) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(currentSettings.*integer.field));
        if (!WriteProfileText(kSection, integer.key, text, path)) return false;
    }
    return true;
}

// Reads the keys in `keys` from the file at `path` into currentSettings, each from its default
// when it is missing. The reader's unsigned result is stored as it stands, so the text -5 gives -5.
template <size_t count>
void ReadIntegerKeys(const IntegerKey (&keys)[count], const char* path) {
    for (const IntegerKey& integer : keys)
        currentSettings.*integer.field =
            static_cast<int32_t>(ReadProfileInt(kSection, integer.key, defaultSettings.*integer.field, path));
}

// Writes every key of currentSettings into the file at `path`. 0 when any write fails.
int WriteSettingsKeys(const char* path, void*) {
    bool written = WriteIntegerKeys(kIntegerKeys, path);
    // The folder text goes inside a pair of double quotes when the reader would not give it back
    // as it stands (see NeedsQuotes); the reader takes the pair off again.
    const char* save = currentSettings.SAVE;
    char quoted[sizeof currentSettings.SAVE + 2];
    if (NeedsQuotes(save)) {
        std::snprintf(quoted, sizeof quoted, "\"%s\"", save);
        save = quoted;
    }
    written = written && WriteProfileText(kSection, kSaveKey, save, path) && WriteIntegerKeys(kTileKeys, path);
    return written && ProfileFileIsComplete(path) ? 1 : 0;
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

    defaultSettings = SplitSettings{100, 100, 2, 2, kModeSize, kDestinationSource, "", kTileTypeSource,
                                    kDefaultJpegQuality};
    std::memset(&currentSettings, 0, sizeof currentSettings);
}

void PlanForSettings(SourceImage* image, const SplitSettings& settings) {
    if (settings.MODE == kModeSize)
        PlanBySize(image, settings.DEVW, settings.DEVH);
    else
        PlanByBlocks(image, settings.DEVX, settings.DEVY);
}

int SettingsFilePath(const AppContext* context, char* out) {
    return PathInProgramFolder(context, kFileName, out);
}

void LoadSettings(const AppContext* context) {
    char path[kPathBytes];
    if (!SettingsFilePath(context, path)) {
        currentSettings = defaultSettings;
        return;
    }
    ReadIntegerKeys(kIntegerKeys, path);
    ReadProfileText(kSection, kSaveKey, defaultSettings.SAVE, currentSettings.SAVE, sizeof currentSettings.SAVE, path);
    ReadIntegerKeys(kTileKeys, path);
    if (currentSettings.TYPE < kTileTypeSource || currentSettings.TYPE > kTileTypeJpeg) currentSettings.TYPE = kTileTypeSource;
    if (currentSettings.QUAL < kLowestJpegQuality || currentSettings.QUAL > kHighestJpegQuality)
        currentSettings.QUAL = kDefaultJpegQuality;
}

int SaveSettings(const AppContext* context) {
    if (context->programFolder[0] == '\0') return 1;  // the start ended before the file was read
    char path[kPathBytes];
    char copy[kPathBytes];
    if (!SettingsFilePath(context, path) || !PathInProgramFolder(context, kCopyName, copy)) return 0;
    // The profile writer rewrites the whole file for every key, and a write that fails half way
    // leaves it cut off. So the keys go into a copy of the file, which replaces it only when
    // every key is in it; other sections and keys stay as the profile writer keeps them.
    return ReplaceFileInOneStep(path, copy, WriteSettingsKeys, nullptr);
}
