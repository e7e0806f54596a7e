#include "ui/byte_size.h"

#include <cstdio>

void FormatByteSize(double bytes, char* out) {
    if (bytes < 1024) {
        std::snprintf(out, kByteSizeTextBytes, "%.0fB", bytes);
        return;
    }
    // TB is the last unit: anything larger is still counted in TB.
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    const int lastUnit = sizeof kUnits / sizeof kUnits[0] - 1;
    double value = bytes / 1024;
    int unit = 0;
    while (unit < lastUnit && value >= 1024) {
        value /= 1024;
        ++unit;
    }
    std::snprintf(out, kByteSizeTextBytes, "%.1f%s", value, kUnits[unit]);
}
