// Native side of the shell folders: the XDG desktop folder, or ~/Desktop.
#include "platform/shell_folders.h"

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_page.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A path cut short would name another folder or file: one that does not fit gives none.
void CopyIfFits(const std::string& text, char* out) {
    if (!CopyPath(out, text.c_str())) out[0] = '\0';
}

}  // namespace

void GetDesktopFolder(WindowHandle, char* out) {
    out[0] = '\0';
    const char* xdg = std::getenv("XDG_DESKTOP_DIR");
    const char* home = std::getenv("HOME");
    std::string desktop = xdg != nullptr ? xdg : "";
    if (!IsFolder(desktop) && home != nullptr) desktop = std::string(home) + "/Desktop";
    if (IsFolder(desktop)) CopyIfFits(desktop, out);
}

void GetProgramPath(char* out) {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        out[0] = '\0';
        return;
    }
    path[length] = '\0';
    CopyIfFits(path, out);
}
