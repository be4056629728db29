#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <boost/system/error_code.hpp>

#include "transport/StreamBlockHeader.h"

namespace Stream
{
// Cuts the bytes of a fixed receive buffer into data-stream blocks.
class CBlockFramer
{
public:
    // Largest block accepted, header included.
    static constexpr std::size_t MaxBlockLength = 32768;
    // Room for several of the largest blocks, so that one receive takes many blocks.
    static constexpr std::size_t ReceiveBufferCapacity = 8 * MaxBlockLength;

    struct Result
    {
        std::uint64_t Pending = 0;  // bytes of an incomplete block, moved to the buffer's start
        bool TooBig = false;        // a header announced a block that can never fit the buffer
    };

    // Delivers every complete block among the first Total bytes of Buffer (which holds
    // ReceiveBufferCapacity bytes) to OnBlock(header, data), in order. Stops at a block
    // longer than MaxBlockLength.
    template <class BlockHandler>
    static Result Cut(char* Buffer, std::uint64_t Total, BlockHandler&& OnBlock);

    // The error with which a client ends a stream that announced a block too big.
    static boost::system::error_code BlockTooBigError();
    static bool IsBlockTooBig(const boost::system::error_code& Error);

private:
    static bool Fits(const StreamBlockHeader& Header)
    {
        return std::uint64_t{Header.HeaderLength} + Header.BlockSize <= MaxBlockLength;
    }
};

template <class BlockHandler>
CBlockFramer::Result CBlockFramer::Cut(char* Buffer, std::uint64_t Total, BlockHandler&& OnBlock)
{
    Result Outcome;
    std::uint64_t Offset = 0;
    StreamBlockHeader Header;
    while (Offset < Total)
    {
        const auto* Start = reinterpret_cast<const unsigned char*>(Buffer + Offset);
        if (!Header.Read(Start, Total - Offset))
            break;
        if (!Fits(Header))
        {
            Outcome.TooBig = true;
            break;
        }
        const std::uint64_t Length = std::uint64_t{Header.HeaderLength} + Header.BlockSize;
        if (Offset + Length > Total)
            break;
        OnBlock(Header, Buffer + Offset + Header.HeaderLength);
        Offset += Length;
    }
    Outcome.Pending = Total - Offset;
    if (Offset != 0 && Outcome.Pending != 0)
        std::memmove(Buffer, Buffer + Offset, Outcome.Pending);
    return Outcome;
}
}  // namespace Stream
