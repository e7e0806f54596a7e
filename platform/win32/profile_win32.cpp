// Win32 side of the profile file operations: the system's own profile functions.
#include "platform/profile.h"

#include <cstring>

#include <windows.h>

#include "platform/code_page.h"

uint32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
    return GetPrivateProfileIntA(section, key, defaultValue, path);
}

void ReadProfileText(const char* section, const char* key, const char* defaultValue, char* out, uint32_t capacity,
                     const char* path) {
    GetPrivateProfileStringA(section, key, defaultValue, out, capacity, path);
}

int WriteProfileText(const char* section, const char* key, const char* value, const char* path) {
    return WritePrivateProfileStringA(section, key, value, path) ? 1 : 0;
}

int ProfileFileIsComplete(const char* path) {
    // Hands whatever the profile functions still hold to the file and lets go of it; the
    // result of this form of the call tells nothing (Wine always gives FALSE).
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path);
    // The writer ends every line it writes with CR LF; a file cut short by a full disk most
    // often ends inside a line.
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size;
    char last = '\n';
    DWORD got = 0;
    bool ended = GetFileSizeEx(file, &size) &&
                 (size.QuadPart == 0 ||
                  (SetFilePointer(file, -1, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                   ReadFile(file, &last, 1, &got, nullptr) && got == 1 && last == '\n'));
    CloseHandle(file);
    if (!ended) return 0;
    // Cut at a line's end, it can only be told by the disk: a write that met a full disk left
    // less than one cluster free on it.
    char folder[kPathBytes];
    CopyPath(folder, path);
    // The file's own name is plain ASCII, so the last backslash is its separator, never the
    // trail byte of a double-byte character.
    char* slash = strrchr(folder, '\\');
    if (slash == nullptr) return 1;
    slash[1] = '\0';
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceA(folder, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return 1;
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExA(folder, &available, &total, &free)) return 1;
    return available.QuadPart >= ULONGLONG(sectorsPerCluster) * bytesPerSector ? 1 : 0;
}
