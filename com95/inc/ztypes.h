// Sized integer names used throughout the system's code.
#pragma once

#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int16_t zN16;  // a signed 16-bit count, as the record database casts sizes
typedef int32_t zN32;
