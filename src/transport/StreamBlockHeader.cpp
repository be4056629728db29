#include "transport/StreamBlockHeader.h"

namespace Stream
{
namespace
{
std::uint32_t ReadBigEndian(const unsigned char* Data)
{
    return (std::uint32_t{Data[0]} << 24) | (std::uint32_t{Data[1]} << 16) | (std::uint32_t{Data[2]} << 8) |
           std::uint32_t{Data[3]};
}
}  // namespace

bool StreamBlockHeader::Read(const unsigned char* Data, std::uint64_t Available)
{
    if (Available < ShortLength)
        return false;
    const std::uint32_t Word = ReadBigEndian(Data);
    SignalNumber = Word & SignalNumberMask;
    BlockType = Word >> TypeShift;
    BlockSize = (Word & LengthMask) >> LengthShift;
    HeaderLength = ShortLength;
    if (BlockSize != 0)
        return true;
    if (Available < ExtendedLength)
        return false;
    BlockSize = ReadBigEndian(Data + ShortLength);
    HeaderLength = ExtendedLength;
    return true;
}
}  // namespace Stream
