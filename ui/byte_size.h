// Byte counts as the window shows them: 900.0KB, 2.3MB, 1023B.
#pragma once

enum { kByteSizeTextBytes = 256 };

// Writes `bytes` with a unit (B, KB, MB, GB, TB; a factor of 1024 each) into `out`
// (kByteSizeTextBytes): whole bytes below 1024, else one decimal place.
void FormatByteSize(double bytes, char* out);
