// Native side of the profile file operations: a reader and writer of INI files that reads a
// file as the Windows profile functions do, so that one settings file means the same on both
// sides. The text is code page 932 bytes and is never converted; names are compared a
// character at a time so that a trail byte is never taken for an ASCII letter or bracket.
//
// A write keeps every line it does not change byte for byte, line endings included, and
// replaces the file in one step: the new content goes to a temporary file in the same folder,
// which ReplaceFileWith flushes and renames over the old one, so a crash or a full disk leaves
// either the old file or the new one, never a truncated one.
#include "platform/profile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/native/native_file.h"

namespace {

// The blanks that the platform's reader trims around names and values: tab to carriage
// return, space, and Ctrl-Z (an old end-of-file mark). None of them can be a trail byte.
bool IsBlank(unsigned char byte) { return (byte >= 0x09 && byte <= 0x0D) || byte == 0x1A || byte == 0x20; }

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && IsBlank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

unsigned char UpperAscii(unsigned char byte) { return byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte; }

// Section and key names match without regard to ASCII case; two-byte characters must be equal.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size();) {
        size_t length = CharacterLength(a, i);
        if (length == 2) {
            if (a.compare(i, 2, b.substr(i, 2)) != 0) return false;
        } else if (UpperAscii(static_cast<unsigned char>(a[i])) != UpperAscii(static_cast<unsigned char>(b[i]))) {
            return false;
        }
        i += length;
    }
    return true;
}

// Offset of the last `wanted` that is a character of its own (not a trail byte), or npos.
size_t LastSingleByte(std::string_view text, char wanted) {
    size_t found = std::string_view::npos;
    for (size_t i = 0; i < text.size(); i += CharacterLength(text, i))
        if (text[i] == wanted) found = i;
    return found;
}

// One line of the file, as offsets into it. A line ends at "\r\n", "\n" or "\r"; the last one
// may have no ending.
struct Line {
    size_t begin;
    size_t textEnd;  // where the line ending starts
    size_t end;      // after the line ending
};

Line NextLine(std::string_view content, size_t begin) {
    Line line{begin, begin, begin};
    while (line.textEnd < content.size() && content[line.textEnd] != '\r' && content[line.textEnd] != '\n')
        ++line.textEnd;
    line.end = line.textEnd;
    if (line.end < content.size() && content[line.end] == '\r') ++line.end;
    if (line.end < content.size() && content[line.end] == '\n') ++line.end;
    return line;
}

enum class LineKind { kBlank, kSection, kKey };

// What a line says. A section line opens with "[" and names what stands before its last "]";
// any other line that is not blank is a key: the name before the first "=", the value after
// it, both without blanks around them. A line without "=" is a key without a value.
struct ParsedLine {
    LineKind kind;
    std::string_view name;
    bool hasValue;
    size_t nameEnd;     // offsets into the file
    size_t valueBegin;
    size_t valueEnd;
};

ParsedLine ParseLine(std::string_view content, const Line& line) {
    ParsedLine parsed{LineKind::kBlank, {}, false, 0, 0, 0};
    std::string_view text = TrimBlanks(content.substr(line.begin, line.textEnd - line.begin));
    if (text.empty()) return parsed;
    size_t textBegin = static_cast<size_t>(text.data() - content.data());
    if (text.front() == '[') {
        size_t close = LastSingleByte(text, ']');
        if (close != std::string_view::npos) {
            parsed.kind = LineKind::kSection;
            parsed.name = TrimBlanks(text.substr(1, close - 1));
            return parsed;
        }
    }
    parsed.kind = LineKind::kKey;
    size_t equals = text.find('=');  // "=" is never a trail byte
    parsed.name = TrimBlanks(text.substr(0, equals));
    parsed.nameEnd = static_cast<size_t>(parsed.name.data() - content.data()) + parsed.name.size();
    if (equals != std::string_view::npos) {
        std::string_view value = TrimBlanks(text.substr(equals + 1));
        parsed.hasValue = true;
        parsed.valueBegin =
            value.empty() ? textBegin + text.size() : static_cast<size_t>(value.data() - content.data());
        parsed.valueEnd = parsed.valueBegin + value.size();
    }
    return parsed;
}

// Where a key stands in the file, or where it would be added. Only the first section of the
// name is looked at, and in it only the first key of the name, as the platform's functions do.
// Lines before the first section line form a section without a name.
struct Location {
    bool sectionFound = false;
    size_t insertAt = 0;            // after the section's last line that is not blank
    bool insertNeedsEnding = false; // that line is the file's last and has no line ending
    bool keyFound = false;
    ParsedLine key{};
};

Location Locate(std::string_view content, std::string_view section, std::string_view key) {
    Location where;
    bool inside = section.empty();
    where.sectionFound = inside;
    for (size_t at = 0; at < content.size();) {
        Line line = NextLine(content, at);
        at = line.end;
        ParsedLine parsed = ParseLine(content, line);
        if (parsed.kind == LineKind::kBlank) continue;
        if (parsed.kind == LineKind::kSection) {
            if (inside) break;
            if (!SameName(parsed.name, section)) continue;
            inside = true;
            where.sectionFound = true;
        } else if (!inside) {
            continue;
        }
        where.insertAt = line.end;
        where.insertNeedsEnding = line.textEnd == line.end;
        if (parsed.kind == LineKind::kKey && SameName(parsed.name, key)) {
            where.keyFound = true;
            where.key = parsed;
            break;
        }
    }
    return where;
}

enum class LoadResult { kLoaded, kMissing, kFailed };

// Reads the whole file. kMissing when nothing has that name (a missing folder included: the
// writer then fails to create its temporary file); kFailed for anything else that cannot be read.
LoadResult LoadFile(const std::string& path, std::string* content, mode_t* mode) {
    content->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? LoadResult::kMissing : LoadResult::kFailed;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return LoadResult::kFailed;
    }
    *mode = info.st_mode & 07777;
    char chunk[16384];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            return LoadResult::kFailed;
        }
        if (got == 0) break;
        content->append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return LoadResult::kLoaded;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Replaces the file at `path` with `content` in one rename. `mode` is kept from an old file;
// a new one gets the usual 0644 less the umask. 0 on any failure, with the old file untouched
// and the temporary file gone.
int ReplaceFile(const std::string& path, std::string_view content, bool keepMode, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    std::string folder = FolderOf(path);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + ".profile-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return 0;
    }
    if (fd < 0) return 0;
    bool written = WriteAll(fd, content) && (!keepMode || fchmod(fd, mode) == 0);
    if (close(fd) != 0) written = false;
    // The flush and the rename as for every file replaced in one step. Both paths are native
    // already, which the file operations take as they stand.
    if (!written || !ReplaceFileWith(temp.c_str(), path.c_str())) {
        unlink(temp.c_str());
        return 0;
    }
    return 1;
}

// Copies a value as the platform's reader hands it to a buffer of `capacity` bytes: a value
// wholly in double or single quotes loses them, and the text is cut to capacity − 1 bytes
// (here never inside a two-byte character). The platform's reader cuts a quoted value as if
// its closing quote were still part of it, so that a quoted text of exactly capacity − 1
// bytes loses its last character; this does the same, so both sides read one file alike.
std::string CopyValue(std::string_view value, uint32_t capacity) {
    if (capacity == 0) return std::string();
    bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    if (quoted) value.remove_prefix(1);  // the closing quote stays for now
    std::string_view copy = value.substr(0, CutAtCharacter(value, capacity - 1));
    if (quoted && capacity >= value.size() && !copy.empty())
        copy = copy.substr(0, CutAtCharacter(copy, copy.size() - 1));
    return std::string(copy);
}

// The text that ReadProfileText would give with `capacity`.
std::string ReadValue(const char* section, const char* key, const char* defaultValue, uint32_t capacity,
                      const char* path) {
    std::string content;
    mode_t mode = 0;
    if (LoadFile(NativePath(path), &content, &mode) == LoadResult::kLoaded) {
        Location where = Locate(content, TrimBlanks(section), TrimBlanks(key));
        if (where.keyFound && where.key.hasValue) {
            std::string_view value(content);
            return CopyValue(value.substr(where.key.valueBegin, where.key.valueEnd - where.key.valueBegin), capacity);
        }
    }
    // The default loses its trailing blanks (not its leading ones), as on Windows.
    std::string_view fallback(defaultValue != nullptr ? defaultValue : "");
    while (!fallback.empty() && IsBlank(static_cast<unsigned char>(fallback.back()))) fallback.remove_suffix(1);
    return CopyValue(fallback, capacity);
}

// The platform's reading of a number: blanks and control characters skipped, an optional sign,
// then "0x", "0o" or "0b" (lower case) for base 16, 8 or 2, else base 10, and digits up to the
// first one that does not belong to the base. It counts in 32 bits without an overflow check,
// so a long number wraps around; a minus sign negates the unsigned total.
uint32_t ParseProfileNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t base = 10;
    if (text.size() - i >= 2 && text[i] == '0') {
        if (text[i + 1] == 'x') base = 16;
        if (text[i + 1] == 'o') base = 8;
        if (text[i + 1] == 'b') base = 2;
        if (base != 10) i += 2;
    }
    uint32_t total = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        uint32_t digit = c >= '0' && c <= '9'   ? uint32_t(c - '0')
                         : c >= 'a' && c <= 'z' ? uint32_t(c - 'a' + 10)
                         : c >= 'A' && c <= 'Z' ? uint32_t(c - 'A' + 10)
                                                : 99;
        if (digit >= base) break;
        total = total * base + digit;
    }
    return negative ? 0u - total : total;
}

// The platform reads a number from the first 29 characters of the key's text.
const uint32_t kNumberCapacity = 30;

}  // namespace

uint32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
    std::string text = ReadValue(section, key, "", kNumberCapacity, path);
    if (text.empty()) return static_cast<uint32_t>(defaultValue);  // also a key with an empty value
    return ParseProfileNumber(text);
}

void ReadProfileText(const char* section, const char* key, const char* defaultValue, char* out, uint32_t capacity,
                     const char* path) {
    if (capacity == 0) return;
    std::string text = ReadValue(section, key, defaultValue, capacity, path);
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
}

int WriteProfileText(const char* section, const char* key, const char* value, const char* path) {
    std::string native = NativePath(path);
    std::string content;
    mode_t mode = 0;
    LoadResult loaded = LoadFile(native, &content, &mode);
    if (loaded == LoadResult::kFailed) return 0;
    // A read-only file stays as it is, as on Windows, although the folder would let it be replaced.
    if (loaded == LoadResult::kLoaded && access(native.c_str(), W_OK) != 0) return 0;

    std::string_view sectionName = TrimBlanks(section);
    std::string_view keyName = TrimBlanks(key);
    std::string_view text(value);
    while (!text.empty() && IsBlank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);

    Location where = Locate(content, sectionName, keyName);
    std::string updated;
    if (where.keyFound && where.key.hasValue) {
        // The value is replaced where it stands; the rest of the line stays.
        updated.append(content, 0, where.key.valueBegin).append(text).append(content, where.key.valueEnd);
    } else if (where.keyFound) {
        // A key line without "=" gets one; the blanks after its name go.
        size_t lineEnd = NextLine(content, where.key.nameEnd).textEnd;
        updated.append(content, 0, where.key.nameEnd).append("=").append(text).append(content, lineEnd);
    } else {
        // New lines end with CRLF, as Windows writes them. A missing key goes after the last
        // line of its section, before any blank lines; a missing section goes at the end.
        size_t at = where.sectionFound ? where.insertAt : content.size();
        bool needsEnding = where.sectionFound ? where.insertNeedsEnding
                                              : !content.empty() && content.back() != '\n' && content.back() != '\r';
        updated.append(content, 0, at);
        if (needsEnding) updated.append("\r\n");
        if (!where.sectionFound) updated.append("[").append(sectionName).append("]\r\n");
        updated.append(keyName).append("=").append(text).append("\r\n").append(content, at);
    }
    if (loaded == LoadResult::kLoaded && updated == content) return 1;  // nothing to change
    return ReplaceFile(native, updated, loaded == LoadResult::kLoaded, mode);
}

// Each write here reports a failure itself and replaces the file whole or not at all.
int ProfileFileIsComplete(const char* path) { return access(NativePath(path).c_str(), F_OK) == 0 ? 1 : 0; }
