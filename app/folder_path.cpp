#include "app/folder_path.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/code_page.h"
#include "platform/files.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The byte after the folder name that starts at `i`: the next separator or the end.
size_t EndOfName(const char* path, size_t length, size_t i) {
    const std::string_view text(path, length);
    while (i < length && !IsSeparator(path[i])) i += CharacterLength(text, i);
    return i;
}

// How many bytes of the path are its root, which is never created: "\\server\share\" (its
// separator included when there is one), a drive "X:" with the separator after it, a lone
// leading separator, or nothing for a relative path.
size_t RootLength(const char* path, size_t length) {
    if (length >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        size_t share = EndOfName(path, length, EndOfName(path, length, 2) + 1);
        return share < length ? share + 1 : length;
    }
    size_t root = DriveLength(path, length);
    if (root < length && IsSeparator(path[root])) ++root;
    return root;
}

// One level: there already, or made now, or made by someone else in the meantime.
bool MakeLevel(const char* level) { return FolderExists(level) || CreateOneFolder(level) || FolderExists(level); }

}  // namespace

int MakeFolderPath(const char* folder) {
    char path[kPathBytes];
    if (folder[0] == '\0' || !CopyPath(path, folder)) return 0;
    const size_t length = std::strlen(path);

    // Each name after the root ends a level: the text up to the name's end, without the
    // separator. Empty names (doubled separators, the closing one) make no level.
    for (size_t start = RootLength(path, length); start < length;) {
        size_t end = EndOfName(path, length, start);
        if (end > start) {
            char kept = path[end];
            path[end] = '\0';
            bool made = MakeLevel(path);
            path[end] = kept;
            if (!made) return 0;
        }
        start = end + 1;
    }
    return FolderExists(path);
}
