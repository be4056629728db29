#pragma once

#include <cstdint>

namespace Stream
{
// Block types of the data stream; every other value is skipped.
enum EBlockType : std::uint32_t
{
    MeasurementData = 1,
    MetaInfo = 2
};

// Header of one data-stream block: a big-endian word, and a big-endian
// extended length when the word's length bits are 0.
struct StreamBlockHeader
{
    static constexpr std::uint32_t SignalNumberMask = 0x000FFFFFu;
    static constexpr std::uint32_t LengthMask = 0x0FF00000u;
    static constexpr std::uint32_t LengthShift = 20;
    static constexpr std::uint32_t TypeShift = 28;
    static constexpr std::uint32_t ShortLength = 4;
    static constexpr std::uint32_t ExtendedLength = 8;

    std::uint32_t SignalNumber = 0;
    std::uint32_t BlockType = 0;
    std::uint32_t BlockSize = 0;
    std::uint32_t HeaderLength = 0;

    // False when Available bytes do not yet hold the whole header.
    bool Read(const unsigned char* Data, std::uint64_t Available);
};
}  // namespace Stream
