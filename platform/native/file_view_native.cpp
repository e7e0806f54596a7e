// Native side of the file rows and views: positioned reads, mmap, and a copy guarded against SIGBUS.
#include "platform/file_view.h"

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/native/native_file.h"
#include "platform/read_rows.h"

namespace {

// The copy that runs on this thread, if any: a fault in a view jumps back to it.
thread_local sigjmp_buf* gGuardedCopy = nullptr;
struct sigaction gPreviousBusAction;

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (gGuardedCopy != nullptr) siglongjmp(*gGuardedCopy, 1);
    // Not ours: hand the fault on as it would have gone without this handler.
    if (gPreviousBusAction.sa_flags & SA_SIGINFO) {
        if (gPreviousBusAction.sa_sigaction != nullptr) return gPreviousBusAction.sa_sigaction(signal, info, context);
    } else if (gPreviousBusAction.sa_handler != SIG_DFL && gPreviousBusAction.sa_handler != SIG_IGN) {
        return gPreviousBusAction.sa_handler(signal);
    }
    sigaction(SIGBUS, &gPreviousBusAction, nullptr);  // the fault comes again and ends the process
}

void InstallBusHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = OnBusError;
        // SA_NODEFER: the jump leaves the handler without sigreturn, so the signal must not
        // stay blocked after it (sigsetjmp without the mask saves a system call per copy).
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &gPreviousBusAction);
    });
}

// Whether the jump back from a fault restores the signal mask. SA_NODEFER keeps SIGBUS unblocked
// while the handler runs, so the kernel's mask needs no restoring and no copy pays the system
// call for it; ThreadSanitizer, though, runs the handler from a wrapper of its own that blocks
// the signal, and without the restore the next fault would find it blocked and end the process.
#if defined(__SANITIZE_THREAD__)
const int kRestoreSignalMask = 1;
#else
const int kRestoreSignalMask = 0;
#endif

}  // namespace

struct FileView {
    const uint8_t* bytes;  // the first byte asked for
    void* base;            // where the mapping starts (aligned down from `bytes`)
    uint64_t mappedBytes;
};

FileView* MapFileView(FileHandle file, int64_t offset, int64_t bytes) {
    if (offset < 0 || bytes <= 0) return nullptr;
    static const int64_t page = sysconf(_SC_PAGESIZE);
    int64_t start = offset / page * page;
    uint64_t length = uint64_t(offset - start + bytes);
    // A mapping holds on to the open file it was made from, and with it that open's lock: were
    // it made from the handle's descriptor, the lock would outlive the handle's close while the
    // view stays. It is made from an open of its own, without a lock, which is closed again at once.
    char ownPath[64];
    std::snprintf(ownPath, sizeof ownPath, "/proc/self/fd/%d", NativeDescriptor(file));
    int mapFd = open(ownPath, O_RDONLY | O_CLOEXEC);
    if (mapFd < 0) return nullptr;
    void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, mapFd, off_t(start));
    close(mapFd);
    if (base == MAP_FAILED) return nullptr;
    FileView* view = new (std::nothrow) FileView{static_cast<const uint8_t*>(base) + (offset - start), base, length};
    if (view == nullptr) {
        munmap(base, length);
        return nullptr;
    }
    InstallBusHandler();
    return view;
}

const uint8_t* FileViewBytes(const FileView* view) { return view->bytes; }

void UnmapFileView(FileView* view) {
    if (view == nullptr) return;
    munmap(view->base, view->mappedBytes);
    delete view;
}

// Here a seek and a read are one positioned call: rows apart are read one by one.
int ReadFileRows(FileHandle file, int64_t offset, int64_t fileStride, int64_t rowBytes, int64_t rows, uint8_t* to,
                 int64_t toStride) {
    return ReadRowsByReads(file, offset, fileStride, rowBytes, rows, to, toStride) ? 1 : 0;
}

int CopyOutOfView(uint8_t* to, int64_t toStride, const uint8_t* from, int64_t fromStride, int64_t rowBytes,
                  int64_t rows) {
    sigjmp_buf fault;
    // volatile: read again after the jump back.
    volatile int copied = 0;
    if (sigsetjmp(fault, kRestoreSignalMask) == 0) {
        gGuardedCopy = &fault;
        for (int64_t i = 0; i < rows; ++i) std::memcpy(to + i * toStride, from + i * fromStride, size_t(rowBytes));
        copied = 1;
    }
    gGuardedCopy = nullptr;
    return copied;
}
