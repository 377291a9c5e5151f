#pragma once

// The pieces of SQLite's documented file format that the engine reads and
// writes itself: big-endian integers, varints and b-tree page types.

#include <cstddef>
#include <cstdint>

namespace db::detail::format {

constexpr std::uint8_t kTableLeaf = 13;
constexpr std::uint8_t kTableInterior = 5;
constexpr std::uint8_t kIndexLeaf = 10;
constexpr std::uint8_t kIndexInterior = 2;

inline std::uint32_t get16(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 8) | p[1];
}

inline std::uint32_t get32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

inline void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

inline void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// A varint: 1 to 9 bytes, big-endian, 7 bits a byte and all 8 bits of a
// ninth. Returns the bytes used, 0 when it runs past `end`.
inline std::size_t getVarint(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t& value) {
    value = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        if (p + i >= end) {
            return 0;
        }
        if (i == 8) {
            value = (value << 8) | p[i];
            return 9;
        }
        value = (value << 7) | (p[i] & 0x7F);
        if ((p[i] & 0x80) == 0) {
            return i + 1;
        }
    }
    return 0;
}

// Writes `value` as the shortest varint; returns its length (at most 9).
inline std::size_t putVarint(std::uint8_t* p, std::uint64_t value) {
    if ((value >> 56) != 0) {
        // Nine bytes: the last holds 8 bits, the 8 before it 7 bits each.
        p[8] = static_cast<std::uint8_t>(value);
        value >>= 8;
        for (int i = 7; i >= 0; --i) {
            p[i] = static_cast<std::uint8_t>((value & 0x7F) | 0x80);
            value >>= 7;
        }
        return 9;
    }
    std::uint8_t reversed[9];
    std::size_t n = 0;
    do {
        reversed[n++] = static_cast<std::uint8_t>((value & 0x7F) | 0x80);
        value >>= 7;
    } while (value != 0);
    reversed[0] &= 0x7F;
    for (std::size_t i = 0; i < n; ++i) {
        p[i] = reversed[n - 1 - i];
    }
    return n;
}

// How much of a table-leaf cell's payload of `size` bytes stays on its page
// of `usable` bytes; the rest goes to overflow pages.
inline std::uint64_t localPayload(std::uint64_t size, std::uint32_t usable) {
    const std::uint64_t most = usable - 35;
    if (size <= most) {
        return size;
    }
    const std::uint64_t least = (std::uint64_t{usable} - 12) * 32 / 255 - 23;
    const std::uint64_t local = least + (size - least) % (usable - 4);
    return local <= most ? local : least;
}

}  // namespace db::detail::format
