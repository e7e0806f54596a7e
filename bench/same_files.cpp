// Compares two folders of tile files byte for byte: the same names, and every file of one equal
// to the file of that name in the other. Prints the first differences and exits 1 when there is
// any, 0 when the folders hold the same files.
//   bench_same_files FOLDER_A FOLDER_B
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ListFolder(const std::string& folder, std::vector<std::string>* names) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names->push_back(entry->d_name);
    closedir(dir);
    std::sort(names->begin(), names->end());
    return true;
}

// The whole content of a regular file; false when it cannot be read.
bool ReadWhole(const std::string& path, std::vector<char>* bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        bytes->resize(size_t(info.st_size));
        size_t done = 0;
        while (ok && done < bytes->size()) {
            ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
            ok = got > 0;
            if (ok) done += size_t(got);
        }
        char extra;
        ok = ok && read(fd, &extra, 1) == 0;  // no more than fstat said
    }
    close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_same_files FOLDER_A FOLDER_B\n");
        return 2;
    }
    std::vector<std::string> a, b;
    if (!ListFolder(argv[1], &a) || !ListFolder(argv[2], &b)) {
        std::fprintf(stderr, "cannot list %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    int differences = 0;
    auto tell = [&](const std::string& what) {
        if (++differences <= 5) std::fprintf(stderr, "%s\n", what.c_str());
    };
    if (a.size() != b.size()) tell("file counts differ: " + std::to_string(a.size()) + " and " + std::to_string(b.size()));
    std::vector<char> one, other;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j >= b.size() || (i < a.size() && a[i] < b[j])) {
            tell("only in " + std::string(argv[1]) + ": " + a[i++]);
        } else if (i >= a.size() || b[j] < a[i]) {
            tell("only in " + std::string(argv[2]) + ": " + b[j++]);
        } else {
            std::string left = std::string(argv[1]) + "/" + a[i], right = std::string(argv[2]) + "/" + b[j];
            if (!ReadWhole(left, &one) || !ReadWhole(right, &other) || one != other) tell("differ: " + a[i]);
            ++i;
            ++j;
        }
    }
    if (differences > 0) {
        std::fprintf(stderr, "%d difference(s) between %s and %s\n", differences, argv[1], argv[2]);
        return 1;
    }
    std::printf("%zu files equal\n", a.size());
    return 0;
}
