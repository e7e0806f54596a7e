#include "platform/file_view.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

std::vector<uint8_t> Counting(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(i * 7 + i / 251);
    return data;
}

// Rows of 5 bytes every 300 bytes, from byte 70001 on (neither a page nor a view boundary).
TEST(FileView, CopiesRowsOutOfAStretchOfTheFile) {
    TempFolder folder;
    std::string path = folder.File("rows.bin");
    std::vector<uint8_t> data = Counting(200000);
    WriteBytes(path, data);
    FileHandle file = OpenFileForReading(path.c_str());
    ASSERT_NE(file, nullptr);
    FileView view;
    ASSERT_EQ(MapFileView(file, 70001, 3 * 300 + 5, &view), 1);
    std::vector<uint8_t> rows(4 * 8, 0xEE);
    EXPECT_EQ(CopyOutOfView(rows.data(), 8, view.bytes, 300, 5, 4), 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::vector<uint8_t>(rows.begin() + i * 8, rows.begin() + i * 8 + 5),
                  std::vector<uint8_t>(data.begin() + 70001 + i * 300, data.begin() + 70001 + i * 300 + 5));
        EXPECT_EQ(rows[size_t(i) * 8 + 5], 0xEE);  // nothing beyond the row
    }
    UnmapFileView(&view);
    EXPECT_EQ(view.base, nullptr);
    EXPECT_EQ(CloseFileHandle(file), 1);
}

// A view set aside (kept natively for the next tile) never keeps the file from being opened
// exclusively again, by this program or another; and a later map of the same file reads what
// the file holds now.
TEST(FileView, AViewSetAsideLeavesTheFileFreeAndFollowsIt) {
    TempFolder folder;
    std::string path = folder.File("kept.bin");
    std::vector<uint8_t> data = Counting(100000);
    WriteBytes(path, data);
    FileView view;
    FileHandle file = OpenFileForReading(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(MapFileView(file, 0, 100000, &view), 1);
    SetFileViewAside(&view);
    EXPECT_EQ(CloseFileHandle(file), 1);

    data[5000] ^= 0xFF;
    WriteBytes(path, data);  // rewritten in place: the same file
    file = OpenFileForReading(path.c_str());
    ASSERT_NE(file, nullptr) << "the set-aside view still holds the file";
    ASSERT_EQ(MapFileView(file, 4000, 2000, &view), 1);
    uint8_t byte = 0;
    EXPECT_EQ(CopyOutOfView(&byte, 1, view.bytes + 1000, 1, 1, 1), 1);
    EXPECT_EQ(byte, data[5000]);
    SetFileViewAside(&view);
    EXPECT_EQ(CloseFileHandle(file), 1);
    UnmapFileView(&view);
}

// The file is cut short while a view of it is mapped: the copy of the vanished pages reports
// the fault instead of ending the program, and the copy of what is left still works.
TEST(FileView, ACopyFromPagesCutOffReportsTheFault) {
    TempFolder folder;
    std::string path = folder.File("short.bin");
    const size_t bytes = 1 << 20;
    WriteBytes(path, Counting(bytes));
    FileView view;
    std::vector<uint8_t> row(4096);
#ifdef _WIN32
    // Another handle that may write: Windows refuses the truncation of a mapped file, Wine
    // (like a Linux process) may allow it.
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    ASSERT_EQ(MapFileView(reinterpret_cast<FileHandle>(writer), 0, bytes, &view), 1);
    LARGE_INTEGER end;
    end.QuadPart = 4096;
    bool cut = SetFilePointerEx(writer, end, nullptr, FILE_BEGIN) && SetEndOfFile(writer);
#else
    FileHandle file = OpenFileForReading(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(MapFileView(file, 0, bytes, &view), 1);
    bool cut = truncate(path.c_str(), 4096) == 0;
#endif
    EXPECT_EQ(CopyOutOfView(row.data(), 0, view.bytes, 0, 4096, 1), 1);
    if (cut) {
        EXPECT_EQ(CopyOutOfView(row.data(), 0, view.bytes + bytes - 4096, 0, 4096, 1), 0);
        EXPECT_EQ(CopyOutOfView(row.data(), 0, view.bytes + 8192, 4096, 100, 3), 0);
        EXPECT_EQ(CopyOutOfView(row.data(), 0, view.bytes, 0, 4096, 1), 1);  // and again after a fault
    }
    UnmapFileView(&view);
#ifdef _WIN32
    CloseHandle(writer);
#else
    CloseFileHandle(file);
#endif
    if (!cut) GTEST_SKIP() << "this system does not cut a mapped file short";
}

#ifdef _WIN32
// Pages that were never there (reserved address space) fault like pages cut off.
TEST(FileView, ACopyFromReservedPagesReportsTheFault) {
    void* reserved = VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(reserved, nullptr);
    uint8_t row[16];
    EXPECT_EQ(CopyOutOfView(row, 16, static_cast<const uint8_t*>(reserved), 16, 16, 1), 0);
    VirtualFree(reserved, 0, MEM_RELEASE);
}
#endif

}  // namespace
