// Win32 side of the shell folders.
#include "platform/shell_folders.h"

#include <windows.h>
#include <shlobj.h>

// Asks the system for two paths and leaves `out` empty on failure.
void GetDesktopFolder(WindowHandle owner, char* out) {
    out[0] = '\0';
    IMalloc* allocator = nullptr;
    if (FAILED(SHGetMalloc(&allocator))) return;
    LPITEMIDLIST items = nullptr;
    if (SUCCEEDED(SHGetSpecialFolderLocation(reinterpret_cast<HWND>(owner), CSIDL_DESKTOPDIRECTORY, &items))) {
        if (!SHGetPathFromIDListA(items, out)) out[0] = '\0';
        // The shell allocated the item list, so its allocator frees it, whether or not a path came
        // out.
        allocator->Free(items);
    }
    allocator->Release();
}

void GetProgramPath(char* out) {
    // A path that does not fit returns 260, so 259 is the longest length accepted.
    DWORD length = GetModuleFileNameA(nullptr, out, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) out[0] = '\0';  // a cut path names another file
}
