// A fresh folder for one test's files, removed with everything in it at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder();
    // A fresh folder inside `base` (an existing folder) rather than the system's temporary one.
    explicit TempFolder(const std::string& base);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, without a closing separator.
    const std::string& Path() const { return path_; }
    // A path inside the folder.
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

// The platform's folder separator: "\" on Windows, "/" here.
extern const char kSeparator;

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);  // empty when missing
bool FileExists(const std::string& path);
bool MakeFolder(const std::string& path);
// Names of the files directly inside `folder`, sorted.
std::vector<std::string> ListFolder(const std::string& folder);
