/*
 * Gives a test its own new folder, deletes it with all its contents when the object goes, and
 * reads and writes whole files as bytes. The folder functions exist twice, once on the Windows
 * ANSI API and once on POSIX calls, while the code after the `#endif` serves both. The default
 * constructor only picks a base folder and hands it to the other one, which creates the folder and
 * keeps its path in `path_`. File and the destructor both work from that path.
 */
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// The header's `extern` declaration gives this constant external linkage; a plain namespace-scope
// const would stay local to this file, and tests using it would not link.
const char kSeparator = '\\';

namespace {

// Works depth first, because RemoveDirectoryA only removes an empty folder.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            std::string full = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full);
            } else {
                // DeleteFileA refuses a read-only file, so the attribute is cleared first.
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(search, &found));
        // The search is closed before the folder is removed, since an open search handle can keep
        // the folder in use.
        FindClose(search);
    }
    SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(folder.c_str());
}

}  // namespace

static std::string SystemTempFolder() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    return base;
}

TempFolder::TempFolder() : TempFolder(SystemTempFolder()) {}

TempFolder::TempFolder(const std::string& base) {
    std::string prefix = base;
    if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
    // Shared by all TempFolder objects of the process: process 1234 tries tolvek-1234-0, then
    // tolvek-1234-1. CreateDirectoryA fails on a name that exists, so a leftover folder is passed
    // over for the next number. Only success ends the loop, so `base` must be writable.
    static unsigned counter = 0;
    for (;;) {
        char name[MAX_PATH];
        std::snprintf(name, sizeof name, "%stolvek-%lu-%u", prefix.c_str(), GetCurrentProcessId(), counter++);
        if (CreateDirectoryA(name, nullptr)) {
            path_ = name;
            return;
        }
    }
}

TempFolder::~TempFolder() { RemoveTree(path_); }

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool MakeFolder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

#else
const char kSeparator = '/';

namespace {

void RemoveTree(const std::string& folder) {
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            std::string full = folder + "/" + name;
            struct stat info;
            // lstat reports a symbolic link as itself, so a link to a folder is unlinked and its
            // target is left alone.
            if (lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                // Listing and emptying a folder need read, write and search permission, which a
                // test may have taken away.
                chmod(full.c_str(), 0755);
                RemoveTree(full);
            } else {
                unlink(full.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

}  // namespace

// An empty TMPDIR counts as unset and gives /tmp.
TempFolder::TempFolder() : TempFolder(std::string(std::getenv("TMPDIR") != nullptr && *std::getenv("TMPDIR") != '\0'
                                                    ? std::getenv("TMPDIR")
                                                    : "/tmp")) {}

TempFolder::TempFolder(const std::string& base) {
    std::string pattern = base + "/tolvek-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) std::abort();
    path_ = name.data();
}

TempFolder::~TempFolder() { RemoveTree(path_); }

bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting lets tests compare whole lists. Subfolders are listed
    // too.
    std::sort(names.begin(), names.end());
    return names;
}
#endif

std::string TempFolder::File(const std::string& name) const { return path_ + kSeparator + name; }

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    // An empty vector still leaves an empty file behind, as fopen has already created or truncated
    // it.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}
