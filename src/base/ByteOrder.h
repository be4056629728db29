#pragma once

#include <cstdint>
#include <cstring>

// Reading of the stream's words in either byte order.
namespace Stream
{
// 32-bit word at Data, big-endian when BigEndian, else little-endian.
inline std::uint32_t ReadWord(const void* Data, bool BigEndian)
{
    std::uint32_t Word;
    std::memcpy(&Word, Data, sizeof Word);
    return BigEndian ? __builtin_bswap32(Word) : Word;
}

// 64-bit field: two words in the given byte order, the high word first.
inline std::uint64_t ReadField(const void* Data, bool BigEndian)
{
    const auto* Bytes = static_cast<const unsigned char*>(Data);
    return (std::uint64_t{ReadWord(Bytes, BigEndian)} << 32) | ReadWord(Bytes + 4, BigEndian);
}

// 32-bit big-endian word at Data (block headers, meta information types).
inline std::uint32_t ReadBigEndian32(const void* Data)
{
    return ReadWord(Data, true);
}
}  // namespace Stream
