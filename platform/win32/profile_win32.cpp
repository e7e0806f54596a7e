// Win32 side of the profile file operations: the system's own profile functions.
#include "platform/profile.h"

#include <windows.h>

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
