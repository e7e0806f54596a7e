// Little-endian fields of the BMP format, read and written byte by byte.
#pragma once

#include <cstdint>

inline uint32_t ReadU32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

inline uint16_t ReadU16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

inline void PutU32(uint8_t* to, uint32_t value) {
    to[0] = uint8_t(value);
    to[1] = uint8_t(value >> 8);
    to[2] = uint8_t(value >> 16);
    to[3] = uint8_t(value >> 24);
}
