// libjpeg's headers, with what they expect to be declared before them (size_t, FILE), and the
// whole-number rounding that its own code keeps private.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

inline int64_t DivideRoundingUp(int64_t a, int64_t b) { return (a + b - 1) / b; }
inline int64_t RoundUpTo(int64_t a, int64_t b) { return DivideRoundingUp(a, b) * b; }
