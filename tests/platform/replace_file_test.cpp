// Replacing a file in one step, on real files of whichever side this build has.
#include "platform/files.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// What the writer found in the temporary file, and what it adds to it.
struct Writing {
    std::string found;
    std::string added;
    int result;
};

int AppendToTemporary(const char* path, void* context) {
    Writing* writing = static_cast<Writing*>(context);
    std::vector<uint8_t> bytes = ReadBytes(path);
    writing->found = Text(bytes);
    if (writing->result == 1) WriteBytes(path, Bytes(writing->found + writing->added));
    return writing->result;
}

struct ReplaceCase {
    const char* label;
    const char* before;  // the target's bytes, or null when there is none
    int writerResult;
    int replaced;
    const char* after;  // the target's bytes afterwards, or null when there is none
};

const ReplaceCase kReplaceCases[] = {
    {"a new file", nullptr, 1, 1, "added"},
    {"the old file's bytes kept and added to", "old\r\nbytes", 1, 1, "old\r\nbytesadded"},
    {"an empty old file", "", 1, 1, "added"},
    {"a failed write leaves the old file", "old", 0, 0, "old"},
    {"a failed write makes no file", nullptr, 0, 0, nullptr},
};

TEST(ReplaceFileInOneStep, TheWriterChangesACopyThatTakesTheFilesPlaceOnlyWhenWhole) {
    for (const ReplaceCase& c : kReplaceCases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        const std::string target = folder.File("target.ini"), temporary = folder.File("target.tmp");
        if (c.before != nullptr) WriteBytes(target, Bytes(c.before));
        Writing writing{"", "added", c.writerResult};
        EXPECT_EQ(ReplaceFileInOneStep(target.c_str(), temporary.c_str(), AppendToTemporary, &writing), c.replaced);
        EXPECT_EQ(writing.found, c.before != nullptr ? c.before : "");
        EXPECT_EQ(FileExists(target), c.after != nullptr);
        if (c.after != nullptr) {
            EXPECT_EQ(Text(ReadBytes(target)), c.after);
        }
        EXPECT_FALSE(FileExists(temporary)) << "the temporary file is left behind";
    }
}

}  // namespace
