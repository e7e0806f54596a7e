// The rule of the window's numeric fields, apart from the window, so that it builds and is
// tested on every platform.
#pragma once

#include <cstdint>

// 1 when `text` is accepted: one or more ASCII digits ("0" to "9", leading zeros allowed) whose
// decimal value is from 1 to 2147483647; `*value` is then that value. 0 for any other text (an
// empty one, any other byte, a sign or blank included, a value of 0 or above 2147483647), and
// `*value` is left alone.
int ParseFieldNumber(const char* text, int32_t* value);
