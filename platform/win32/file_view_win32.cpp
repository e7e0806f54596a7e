// Win32 side of the file views: a file mapping with one view, and a copy that a vectored
// exception handler brings back from a fault in the view.
//
// MinGW's g++ has no __try. The copy is therefore a small routine of its own whose only
// instruction that touches the view is one `rep movsb`; when that instruction faults (an
// in-page error when the file was cut short under the view, an access violation when the
// pages are gone), the handler moves the thread on to the routine's failure exit, which
// returns 0. A fault anywhere else is left to whoever handles it as before.
#include "platform/file_view.h"

#include <windows.h>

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

int MapFileView(FileHandle file, int64_t offset, int64_t bytes, FileView* view) {
    UnmapFileView(view);  // views are never kept here (see SetFileViewAside)
    if (offset < 0 || bytes <= 0) return 0;
    static INIT_ONCE handlerOnce = INIT_ONCE_STATIC_INIT;
    if (!InitOnceExecuteOnce(&handlerOnce, InstallFaultHandler, nullptr, nullptr)) return 0;

    static const int64_t granularity = AllocationGranularity();  // views start on its multiples
    int64_t start = offset / granularity * granularity;
    uint64_t length = uint64_t(offset - start + bytes);
    HANDLE mapping = CreateFileMappingA(reinterpret_cast<HANDLE>(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return 0;
    void* base = MapViewOfFile(mapping, FILE_MAP_READ, DWORD(uint64_t(start) >> 32), DWORD(start & 0xFFFFFFFF),
                               SIZE_T(length));
    if (base == nullptr) {
        CloseHandle(mapping);
        return 0;
    }
    view->base = base;
    view->mappedBytes = length;
    view->mapping = mapping;
    view->baseOffset = start;
    view->bytes = static_cast<const uint8_t*>(base) + (offset - start);
    return 1;
}

void SetFileViewAside(FileView* view) { UnmapFileView(view); }

int64_t FileViewMinimumRows() { return 160; }

void UnmapFileView(FileView* view) {
    if (view->base != nullptr) UnmapViewOfFile(view->base);
    if (view->mapping != nullptr) CloseHandle(view->mapping);
    *view = FileView();
}

int CopyOutOfView(uint8_t* to, int64_t toStride, const uint8_t* from, int64_t fromStride, int64_t rowBytes,
                  int64_t rows) {
    for (int64_t i = 0; i < rows; ++i)
        if (!CopyViewBytes(to + i * toStride, from + i * fromStride, size_t(rowBytes))) return 0;
    return 1;
}
