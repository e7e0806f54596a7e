// Reading and writing keys of a profile (INI) file, as the platform's profile functions do:
// section and key names match without regard to case, each key is looked up by itself, a
// written value replaces the old one where it stands, a missing key is added to its section,
// and every other line stays as it was. `path` is absolute.
#pragma once

#include <cstdint>

// The integer value of the key, or `defaultValue` when the file, section or key is missing.
// The value is the platform's unsigned 32-bit reading of the text: "-5" gives −5 when stored
// as a signed value, a text that is no number gives 0.
uint32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path);

// Copies the key's text (or `defaultValue` when missing) into `out`, cut to `capacity` − 1 bytes.
void ReadProfileText(const char* section, const char* key, const char* defaultValue, char* out, uint32_t capacity,
                     const char* path);

// Writes `value` under `key`, creating the file and the section when missing. 1 on success.
int WriteProfileText(const char* section, const char* key, const char* value, const char* path);

// 1 when everything written to the profile file at `path` is in the file on the disk. The
// writer on Windows rewrites the whole file for each key, and under Wine it reports success
// even when the disk filled up and the file was cut short; this tells that case apart.
int ProfileFileIsComplete(const char* path);
