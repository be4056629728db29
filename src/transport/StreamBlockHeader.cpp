/*
 * Decodes the bit fields of a data-stream block header from raw bytes.
 */
#include "transport/StreamBlockHeader.h"

#include "base/ByteOrder.h"

namespace Stream
{
bool StreamBlockHeader::Read(const unsigned char* Data, std::uint64_t Available)
{
    if (Available < ShortLength)
        return false;
    // For example, 0x10500007 gives type 1, size 5 and signal 7.
    const std::uint32_t Word = ReadBigEndian32(Data);
    SignalNumber = Word & SignalNumberMask;
    BlockType = Word >> TypeShift;
    BlockSize = (Word & LengthMask) >> LengthShift;
    HeaderLength = ShortLength;
    if (BlockSize != 0)
        return true;
    // The fields are already overwritten here, so they mean nothing after a false return.
    if (Available < ExtendedLength)
        return false;
    BlockSize = ReadBigEndian32(Data + ShortLength);
    HeaderLength = ExtendedLength;
    return true;
}
}  // namespace Stream
