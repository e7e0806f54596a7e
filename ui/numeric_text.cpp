/*
 * Sums digits in 64 bits, checking the bound after each, so the total cannot overflow.
 */
#include "ui/numeric_text.h"

int ParseFieldNumber(const char* text, int32_t* value) {
    if (text[0] == '\0') return 0;
    int64_t total = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        total = total * 10 + (*p - '0');
        if (total > INT32_MAX) return 0;  // no further digit can bring it back
    }
    // Text such as "000" ends here.
    if (total < 1) return 0;
    *value = static_cast<int32_t>(total);
    return 1;
}
