// The settings file and the native profile (INI) reader and writer behind it.
//
// The input is written as tolvek.ini in the process's folder, which stands for the program's
// folder. Checked:
// - LoadSettings, SaveSettings, LoadSettings: the values read back are the ones saved, and a
//   second SaveSettings of the same values leaves the file byte for byte as it was;
// - then a few ReadProfileInt, ReadProfileText and WriteProfileText calls with section and key
//   names, values and buffer sizes taken from the input: ReadProfileText writes a terminated
//   text of at most capacity − 1 bytes and nothing past the capacity, WriteProfileText
//   succeeds, and for names and values of the kind a program writes (see PlainName,
//   PlainValue) the text or number written is the one read back, and a write to another section
//   than PARAM leaves every setting as it was.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/settings.h"
#include "fuzz/fuzz_support.h"
#include "platform/code_page.h"
#include "platform/profile.h"

namespace {

AppContext gContext;
std::string gIniPath;

bool SameSettings(const SplitSettings& a, const SplitSettings& b) {
    return a.DEVW == b.DEVW && a.DEVH == b.DEVH && a.DEVX == b.DEVX && a.DEVY == b.DEVY && a.MODE == b.MODE &&
           a.DIR == b.DIR && std::strcmp(a.SAVE, b.SAVE) == 0;
}

std::string SettingsText(const SplitSettings& s) {
    char text[512];
    std::snprintf(text, sizeof text, "DEVW=%d DEVH=%d DEVX=%d DEVY=%d MODE=%d DIR=%d SAVE=[%s]", s.DEVW, s.DEVH,
                  s.DEVX, s.DEVY, s.MODE, s.DIR, s.SAVE);
    return text;
}

bool IsBlankByte(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == 0x20; }

// Every two-byte character complete: a lead byte is followed by a trail byte.
bool WholeCharacters(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsLeadByte(static_cast<unsigned char>(text[i]))) continue;
        if (i + 1 >= text.size()) return false;
        unsigned char trail = static_cast<unsigned char>(text[i + 1]);
        if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
        ++i;
    }
    return true;
}

// The text's last character is a lead byte with nothing after it.
bool EndsWithLoneLeadByte(const std::string& text) {
    size_t i = 0;
    bool lone = false;
    while (i < text.size()) {
        lone = IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 == text.size();
        i += IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    }
    return lone;
}

// A section or key name of the kind a program writes: not empty, no control bytes or blanks
// (which the profile trims or which end a line), whole characters; a key neither opens with
// "[" nor holds "=", which would make its line something else.
bool PlainName(const std::string& name, bool isKey) {
    if (name.empty() || !WholeCharacters(name)) return false;
    for (unsigned char c : name)
        if (c < 0x21 || c == 0x7F || c == 0x1A) return false;
    if (isKey && (name[0] == '[' || name.find('=') != std::string::npos)) return false;
    return true;
}

// A value that the profile gives back as it was written: one line, no blanks at its ends
// (trimmed), not wholly inside a pair of quotes (which the reader takes off).
bool PlainValue(const std::string& value) {
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
    if (!value.empty() && (IsBlankByte(value.front()) || IsBlankByte(value.back()))) return false;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return false;
    return WholeCharacters(value);
}

bool SameNameAsParam(const std::string& name) {
    size_t begin = 0, end = name.size();
    while (begin < end && IsBlankByte(name[begin])) ++begin;
    while (end > begin && IsBlankByte(name[end - 1])) --end;
    if (end - begin != 5) return false;
    for (size_t i = 0; i < 5; ++i) {
        char c = name[begin + i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != "PARAM"[i]) return false;
    }
    return true;
}

// Pieces of the input to take names and values from: the text between line ends, "=", "[" and
// "]", so that names in the file are met again.
std::vector<std::string> Pieces(const std::string& input) {
    std::vector<std::string> pieces;
    std::string current;
    for (char c : input) {
        if (c == '\r' || c == '\n' || c == '=' || c == '[' || c == ']') {
            if (!current.empty()) pieces.push_back(current);
            current.clear();
            if (pieces.size() >= 16) break;
        } else {
            current += c;
        }
    }
    if (!current.empty() && pieces.size() < 16) pieces.push_back(current);
    return pieces;
}

void CheckProfileCalls(const std::string& input) {
    const std::string path = gIniPath;
    std::vector<std::string> pieces = Pieces(input);
    // Names and values that the input does not hold, too: raw bytes, the settings' own names.
    pieces.push_back("PARAM");
    pieces.push_back("SAVE");
    pieces.push_back(input.substr(0, 40));
    const size_t count = pieces.size();
    const uint8_t seed = input.empty() ? 0 : uint8_t(input.back());

    SplitSettings saved = currentSettings;
    for (size_t step = 0; step < 4; ++step) {
        const std::string& section = pieces[(step * 3 + seed) % count];
        const std::string& key = pieces[(step * 3 + 1 + seed / 3) % count];
        std::string value = pieces[(step * 3 + 2 + seed / 7) % count];
        if (step == 1) value = std::to_string(int32_t(uint32_t(seed) * 2654435761u));  // a number

        // The C texts stop at a NUL, as the names given to the real functions would.
        const std::string sectionText = section.c_str(), keyText = key.c_str(), valueText = value.c_str();

        // Reads into a buffer with guard bytes past the capacity.
        const uint32_t capacity = 1 + (seed + step * 37) % 300;
        std::vector<char> buffer(capacity + 16, char(0xCC));
        ReadProfileText(sectionText.c_str(), keyText.c_str(), valueText.c_str(), buffer.data(), capacity, path.c_str());
        const char* end = static_cast<const char*>(std::memchr(buffer.data(), '\0', capacity));
        FUZZ_CHECK(end != nullptr);
        for (size_t i = capacity; i < buffer.size(); ++i) FUZZ_CHECK(buffer[i] == char(0xCC));
        ReadProfileInt(sectionText.c_str(), keyText.c_str(), int32_t(seed), path.c_str());

        FUZZ_CHECK(WriteProfileText(sectionText.c_str(), keyText.c_str(), valueText.c_str(), path.c_str()) == 1);
        const bool plain = PlainName(sectionText, false) && PlainName(keyText, true) && PlainValue(valueText);
        if (plain) {
            std::vector<char> back(valueText.size() + 64, char(0xCC));
            ReadProfileText(sectionText.c_str(), keyText.c_str(), "(missing)", back.data(), uint32_t(back.size()),
                            path.c_str());
            FUZZ_CHECK_MSG(valueText == back.data(), "[" + sectionText + "] " + keyText + "=" + valueText +
                                                         " read back as " + back.data());
            if (step == 1) {
                const uint32_t number = ReadProfileInt(sectionText.c_str(), keyText.c_str(), 0, path.c_str());
                FUZZ_CHECK_MSG(int32_t(number) == std::stoi(valueText), valueText);
            }
        }
        // Any other write may change the settings (a line break in a value starts new lines).
        LoadSettings(&gContext);
        if (plain && !SameNameAsParam(sectionText))
            FUZZ_CHECK_MSG(SameSettings(currentSettings, saved),
                           "after [" + sectionText + "] " + keyText + ": " + SettingsText(currentSettings));
        saved = currentSettings;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::memset(&gContext, 0, sizeof gContext);
    SetDefaultSettings(&gContext);
    const std::string folder = FuzzFolder() + "/";
    if (folder.size() + std::strlen("tolvek.ini") >= kPathBytes)
        FuzzFailure("a short temporary folder", __FILE__, __LINE__, folder);
    std::snprintf(gContext.programFolder, sizeof gContext.programFolder, "%s", folder.c_str());
    gIniPath = folder + "tolvek.ini";
    char path[kPathBytes];
    if (!SettingsFilePath(&gContext, path) || gIniPath != path) FuzzFailure("settings path", __FILE__, __LINE__, path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    WriteWholeFile(gIniPath, data, size);

    std::memset(&currentSettings, 0x5A, sizeof currentSettings);
    LoadSettings(&gContext);
    const SplitSettings first = currentSettings;
    FUZZ_CHECK(std::memchr(first.SAVE, '\0', sizeof first.SAVE) != nullptr);

    SaveSettings(&gContext);
    std::vector<uint8_t> afterSave;
    FUZZ_CHECK(ReadWholeFile(gIniPath, &afterSave));

    std::memset(&currentSettings, 0x5A, sizeof currentSettings);
    LoadSettings(&gContext);
    // Two kinds of text that no writer can give back, both only from a damaged file: one that
    // the reader must be given inside quotes (a blank at an end, or wholly in quotes) and that
    // is 259 bytes long (read into 260 bytes, a quoted text is cut as if its closing quote were
    // still in it, and loses its last character) or ends with a lone lead byte (which takes the
    // closing quote for its trail byte). The platform's reader does the same with both.
    const size_t saveLength = std::strlen(first.SAVE);
    const bool needsQuotes =
        saveLength > 0 &&
        (IsBlankByte(first.SAVE[0]) || IsBlankByte(first.SAVE[saveLength - 1]) ||
         (saveLength >= 2 && (first.SAVE[0] == '"' || first.SAVE[0] == '\'') &&
          first.SAVE[saveLength - 1] == first.SAVE[0]));
    const bool unwritable = needsQuotes && (saveLength == sizeof first.SAVE - 1 || EndsWithLoneLeadByte(first.SAVE));
    if (unwritable) return 0;
    FUZZ_CHECK_MSG(SameSettings(currentSettings, first),
                   "saved " + SettingsText(first) + ", read back " + SettingsText(currentSettings));

    // The same values again: nothing to change.
    SaveSettings(&gContext);
    std::vector<uint8_t> afterSecondSave;
    FUZZ_CHECK(ReadWholeFile(gIniPath, &afterSecondSave));
    FUZZ_CHECK(afterSecondSave == afterSave);

    CheckProfileCalls(input);
    FUZZ_CHECK(TakeMessageCount() == 0);
    return 0;
}
