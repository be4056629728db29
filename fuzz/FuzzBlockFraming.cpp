// Feeds arbitrary bytes, in receive sizes chosen by the input, through the block framing
// exactly as the data client receives them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "transport/BlockFramer.h"

namespace
{
using Stream::CBlockFramer;
using Stream::StreamBlockHeader;

constexpr std::size_t Capacity = CBlockFramer::ReceiveBufferCapacity;

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 2)
        return 0;
    // The first two bytes choose the receive sizes; the rest is the stream.
    const std::size_t Piece = 1 + ((std::size_t{Data[0]} << 8 | Data[1]) % Capacity);
    Data += 2;
    Size -= 2;

    static std::array<char, Capacity> Buffer;
    std::uint64_t Pending = 0;
    std::uint64_t Consumed = 0;
    std::size_t Offset = 0;
    while (Offset < Size)
    {
        const std::size_t Room = Capacity - Pending;
        Check(Room > 0);
        const std::size_t Received = std::min({Piece, Room, Size - Offset});
        std::memcpy(Buffer.data() + Pending, Data + Offset, Received);
        Offset += Received;
        const std::uint64_t Total = Pending + Received;
        const auto Outcome =
            CBlockFramer::Cut(Buffer.data(), Total, [&](const StreamBlockHeader& Header, const char* Block) {
                Check(Header.HeaderLength == 4 || Header.HeaderLength == 8);
                Check(Block >= Buffer.data() + Header.HeaderLength);
                Check(Block + Header.BlockSize <= Buffer.data() + Total);
                Consumed += Header.HeaderLength + Header.BlockSize;
            });
        Check(Outcome.Pending <= Total);
        Pending = Outcome.Pending;
        if (Outcome.TooBig)
            return 0;
    }
    Check(Consumed + Pending == Size);
    return 0;
}
