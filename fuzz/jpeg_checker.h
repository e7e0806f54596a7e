// The error manager of the JPEG harnesses' own libjpeg decodes, which judge a file apart from the
// code under test: an error jumps back to `back`, and each warning is counted.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct JpegChecker {
    jpeg_error_mgr manager;
    jmp_buf back;
    int warnings = 0;
};

inline void JpegCheckerError(j_common_ptr info) { longjmp(reinterpret_cast<JpegChecker*>(info->err)->back, 1); }

inline void JpegCheckerMessage(j_common_ptr info, int level) {
    if (level < 0) ++reinterpret_cast<JpegChecker*>(info->err)->warnings;
}

// Makes `checker` the error manager of `info`; setjmp(checker->back) before the first call.
inline void UseJpegChecker(j_common_ptr info, JpegChecker* checker) {
    info->err = jpeg_std_error(&checker->manager);
    checker->manager.error_exit = JpegCheckerError;
    checker->manager.emit_message = JpegCheckerMessage;
}
