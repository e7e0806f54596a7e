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
    FileView* view = MapFileView(file, 70001, 3 * 300 + 5);
    ASSERT_NE(view, nullptr);
    std::vector<uint8_t> rows(4 * 8, 0xEE);
    EXPECT_EQ(CopyOutOfView(rows.data(), 8, FileViewBytes(view), 300, 5, 4), 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::vector<uint8_t>(rows.begin() + i * 8, rows.begin() + i * 8 + 5),
                  std::vector<uint8_t>(data.begin() + 70001 + i * 300, data.begin() + 70001 + i * 300 + 5));
        EXPECT_EQ(rows[size_t(i) * 8 + 5], 0xEE);  // nothing beyond the row
    }
    UnmapFileView(view);
    EXPECT_EQ(CloseFileHandle(file), 1);
}

struct RowsCase {
    const char* name;
    int64_t offset, fileStride, rowBytes, rows, toStride;
    int expected;
};

// Rows end to end (one read, the gaps between them included), rows apart in few rows (a read
// each) and in many (a view on Windows, or several one after the other), and rows that run past
// the file's end. Each copy that succeeds holds exactly the file's bytes and nothing beyond each
// row; afterwards the file is free to be opened exclusively again.
TEST(FileView, ReadFileRowsCopiesRowsEndToEndOrApart) {
    TempFolder folder;
    std::string path = folder.File("rows.bin");
    const int64_t size = 41000000;  // room for rows apart over 16 MiB, which Windows maps in turns
    std::vector<uint8_t> data = Counting(size_t(size));
    WriteBytes(path, data);
    const RowsCase cases[] = {
        {"end to end", 1001, 300, 297, 40, 300, 1},
        {"end to end up to the last byte", size - 3 * 300 - 7, 300, 7, 4, 300, 1},
        {"apart, few rows", 70001, 300, 5, 4, 8, 1},
        {"apart, many rows", 3, 3000, 100, 199, 104, 1},
        {"apart, the last row up to the last byte", size - 199 * 3000 - 100, 3000, 100, 200, 100 + 4, 1},
        {"apart, many rows over several views", 5, 100000, 64, 400, 68, 1},
        {"end to end past the end", size - 3 * 300 - 6, 300, 7, 4, 300, 0},
        {"apart, few rows past the end", size - 3 * 300 - 4, 300, 5, 4, 8, 0},
        {"apart, many rows past the end", size - 199 * 3000 - 99, 3000, 100, 200, 104, 0},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        FileHandle file = OpenFileForReading(path.c_str());
        ASSERT_NE(file, nullptr);
        std::vector<uint8_t> to(size_t((c.rows - 1) * c.toStride + c.rowBytes + 16), 0xEE);
        EXPECT_EQ(ReadFileRows(file, c.offset, c.fileStride, c.rowBytes, c.rows, to.data(), c.toStride), c.expected);
        EXPECT_EQ(CloseFileHandle(file), 1);
        FileHandle again = OpenFileForReading(path.c_str());
        EXPECT_NE(again, nullptr) << "the copy still holds the file";
        if (again != nullptr) CloseFileHandle(again);
        if (c.expected != 1) continue;
        for (int64_t i = 0; i < c.rows; ++i) {
            const uint8_t* row = to.data() + i * c.toStride;
            ASSERT_EQ(std::vector<uint8_t>(row, row + c.rowBytes),
                      std::vector<uint8_t>(data.begin() + c.offset + i * c.fileStride,
                                           data.begin() + c.offset + i * c.fileStride + c.rowBytes))
                << "row " << i;
            if (c.toStride != c.fileStride && i + 1 < c.rows) {
                EXPECT_EQ(row[c.rowBytes], 0xEE) << "row " << i;
            }
        }
        EXPECT_EQ(to[size_t((c.rows - 1) * c.toStride + c.rowBytes)], 0xEE);
    }
}

// The file is cut short while a view of it is mapped: the copy of the vanished pages reports
// the fault instead of ending the program, and the copy of what is left still works.
TEST(FileView, ACopyFromPagesCutOffReportsTheFault) {
    TempFolder folder;
    std::string path = folder.File("short.bin");
    const size_t bytes = 1 << 20;
    WriteBytes(path, Counting(bytes));
    FileView* view = nullptr;
    std::vector<uint8_t> row(4096);
#ifdef _WIN32
    // Another handle that may write: Windows refuses the truncation of a mapped file, Wine
    // (like a Linux process) may allow it.
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    view = MapFileView(reinterpret_cast<FileHandle>(writer), 0, bytes);
    ASSERT_NE(view, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = 4096;
    bool cut = SetFilePointerEx(writer, end, nullptr, FILE_BEGIN) && SetEndOfFile(writer);
#else
    FileHandle file = OpenFileForReading(path.c_str());
    ASSERT_NE(file, nullptr);
    view = MapFileView(file, 0, bytes);
    ASSERT_NE(view, nullptr);
    bool cut = truncate(path.c_str(), 4096) == 0;
#endif
    const uint8_t* bytesOfView = FileViewBytes(view);
    EXPECT_EQ(CopyOutOfView(row.data(), 0, bytesOfView, 0, 4096, 1), 1);
    if (cut) {
        EXPECT_EQ(CopyOutOfView(row.data(), 0, bytesOfView + bytes - 4096, 0, 4096, 1), 0);
        EXPECT_EQ(CopyOutOfView(row.data(), 0, bytesOfView + 8192, 4096, 100, 3), 0);
        EXPECT_EQ(CopyOutOfView(row.data(), 0, bytesOfView, 0, 4096, 1), 1);  // and again after a fault
    }
    UnmapFileView(view);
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
