// Win32 side of the file rows and views: rows end to end in one read, rows apart through a file
// mapping with one view (or a read per row where they are few), and a copy that a vectored
// exception handler brings back from a fault in the view.
//
// MinGW's g++ has no __try. The copy is therefore a small routine of its own whose only
// instruction that touches the view is one `rep movsb`; when that instruction faults (an
// in-page error when the file was cut short under the view, an access violation when the
// pages are gone), the handler moves the thread on to the routine's failure exit, which
// returns 0. A fault anywhere else is left to whoever handles it as before.
#include "platform/file_view.h"

#include <algorithm>
#include <new>

#include <windows.h>

#include "platform/files.h"
#include "platform/read_rows.h"

// CopyViewBytes(to, from, bytes) -> 1, or 0 after a fault. Windows x64 calling convention:
// rcx = to, rdx = from, r8 = bytes; rdi and rsi belong to the caller and are saved.
asm(R"(
    .text
    .p2align 4
    .globl CopyViewBytes
    .def CopyViewBytes; .scl 2; .type 32; .endef
CopyViewBytes:
    pushq %rdi
    pushq %rsi
    movq %rcx, %rdi
    movq %rdx, %rsi
    movq %r8, %rcx
    .globl CopyViewBytesFaultFrom
CopyViewBytesFaultFrom:
    rep movsb
    .globl CopyViewBytesFaultTo
CopyViewBytesFaultTo:
    popq %rsi
    popq %rdi
    movl $1, %eax
    ret
    .globl CopyViewBytesFailed
CopyViewBytesFailed:
    cld
    popq %rsi
    popq %rdi
    xorl %eax, %eax
    ret
)");

extern "C" int CopyViewBytes(void* to, const void* from, size_t bytes);
extern "C" char CopyViewBytesFaultFrom[], CopyViewBytesFaultTo[], CopyViewBytesFailed[];

namespace {

LONG CALLBACK OnViewFault(EXCEPTION_POINTERS* exception) {
    CONTEXT* context = exception->ContextRecord;
    if (context->Rip >= reinterpret_cast<DWORD64>(CopyViewBytesFaultFrom) &&
        context->Rip < reinterpret_cast<DWORD64>(CopyViewBytesFaultTo)) {
        context->Rip = reinterpret_cast<DWORD64>(CopyViewBytesFailed);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

BOOL CALLBACK InstallFaultHandler(PINIT_ONCE, PVOID, PVOID*) {
    return AddVectoredExceptionHandler(1, OnViewFault) != nullptr;
}

DWORD AllocationGranularity() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

}  // namespace

struct FileView {
    const uint8_t* bytes;  // the first byte asked for
    void* base;            // where the view starts (aligned down from `bytes`)
    HANDLE mapping;
};

FileView* MapFileView(FileHandle file, int64_t offset, int64_t bytes) {
    if (offset < 0 || bytes <= 0) return nullptr;
    static INIT_ONCE handlerOnce = INIT_ONCE_STATIC_INIT;
    if (!InitOnceExecuteOnce(&handlerOnce, InstallFaultHandler, nullptr, nullptr)) return nullptr;

    static const int64_t granularity = AllocationGranularity();  // views start on its multiples
    int64_t start = offset / granularity * granularity;
    uint64_t length = uint64_t(offset - start + bytes);
    FileView* view = new (std::nothrow) FileView{};
    if (view == nullptr) return nullptr;
    view->mapping = CreateFileMappingA(reinterpret_cast<HANDLE>(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (view->mapping != nullptr)
        view->base = MapViewOfFile(view->mapping, FILE_MAP_READ, DWORD(uint64_t(start) >> 32),
                                   DWORD(start & 0xFFFFFFFF), SIZE_T(length));
    if (view->base == nullptr) {
        UnmapFileView(view);
        return nullptr;
    }
    view->bytes = static_cast<const uint8_t*>(view->base) + (offset - start);
    return view;
}

const uint8_t* FileViewBytes(const FileView* view) { return view->bytes; }

void UnmapFileView(FileView* view) {
    if (view == nullptr) return;
    if (view->base != nullptr) UnmapViewOfFile(view->base);
    if (view->mapping != nullptr) CloseHandle(view->mapping);
    delete view;
}

int CopyOutOfView(uint8_t* to, int64_t toStride, const uint8_t* from, int64_t fromStride, int64_t rowBytes,
                  int64_t rows) {
    for (int64_t i = 0; i < rows; ++i)
        if (!CopyViewBytes(to + i * toStride, from + i * fromStride, size_t(rowBytes))) return 0;
    return 1;
}

int ReadFileRows(FileHandle file, int64_t offset, int64_t fileStride, int64_t rowBytes, int64_t rows, uint8_t* to,
                 int64_t toStride) {
    // Rows apart: under Wine a view costs about 330 µs to make and unmake (its server calls) and
    // 0.7 µs a row, a seek and a read 2.3 µs a row or more, so that from about 160 rows on a view
    // pays. The pages of a view count to the program's memory while it is mapped: the rows are
    // copied through views of at most 16 MiB each, one after the other.
    const int64_t kViewMinimumRows = 160;
    const int64_t kViewMostBytes = int64_t(16) << 20;
    if (rows <= 0) return 1;
    const int64_t rowsPerView = std::min(rows, std::max<int64_t>(1, kViewMostBytes / fileStride));
    if (fileStride == toStride || rowsPerView < kViewMinimumRows)
        return ReadRowsByReads(file, offset, fileStride, rowBytes, rows, to, toStride) ? 1 : 0;
    int64_t fileBytes = 0;
    if (!GetOpenFileSize(file, &fileBytes) || offset < 0 || fileBytes - offset < (rows - 1) * fileStride + rowBytes)
        return 0;
    for (int64_t first = 0; first < rows; first += rowsPerView) {
        const int64_t count = std::min(rowsPerView, rows - first), from = offset + first * fileStride;
        uint8_t* into = to + first * toStride;
        FileView* view = MapFileView(file, from, (count - 1) * fileStride + rowBytes);
        if (view == nullptr) {
            if (!ReadRowsByReads(file, from, fileStride, rowBytes, count, into, toStride)) return 0;
            continue;
        }
        int copied = CopyOutOfView(into, toStride, view->bytes, fileStride, rowBytes, count);
        UnmapFileView(view);
        if (!copied) return 0;
    }
    return 1;
}
