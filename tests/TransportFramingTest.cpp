/*
 * Checks that CBlockFramer cuts a byte stream into the same blocks however the bytes are spread
 * over receives, and that StreamBlockHeader decodes the short and the extended header. Blocks are
 * encoded to raw bytes, fed in pieces through a Receiver, and what its callback recorded is
 * compared with the blocks that went in. A Receiver carries its pending count and too-big flag
 * from one Feed to the next, so each run over a stream needs a fresh one. The last tests check
 * fixed header bytes and the too-big error code without a Receiver.
 */
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transport/BlockFramer.h"

namespace
{
using Stream::CBlockFramer;
using Stream::StreamBlockHeader;

constexpr std::size_t Capacity = CBlockFramer::ReceiveBufferCapacity;
// Counts the 8 bytes of an extended header too: the cases expect a payload of MaxBlock - 8 to be
// delivered and one of MaxBlock - 7 to be refused.
constexpr std::size_t MaxBlock = CBlockFramer::MaxBlockLength;

struct Block
{
    std::uint32_t Type;
    std::uint32_t SignalNumber;
    std::string Data;
    bool Extended;

    // Leaves out Extended, because the Receiver stores false for every block; comparing it would
    // fail the blocks sent with that flag set.
    bool operator==(const Block& Other) const
    {
        return Type == Other.Type && SignalNumber == Other.SignalNumber && Data == Other.Data;
    }
};

void PutBigEndian(std::string& Out, std::uint32_t Word)
{
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        Out.push_back(static_cast<char>((Word >> Shift) & 0xFF));
}

// Packs the type into the top 4 bits, the length into the next 8 and the signal number into the
// low 20. Nothing is masked, so a signal number above 1048575 would spill into the length. Type 2,
// signal 5 and 12 bytes give 0x20C00005.
std::string Encode(const Block& B)
{
    std::string Out;
    // A length field of 0 announces a second word with the real length, so an empty block cannot
    // use the short form. More than 255 bytes do not fit the 8 bits either.
    const bool Extended = B.Extended || B.Data.empty() || B.Data.size() > 255;
    const std::uint32_t Length = Extended ? 0 : static_cast<std::uint32_t>(B.Data.size());
    PutBigEndian(Out, (B.Type << 28) | (Length << 20) | B.SignalNumber);
    if (Extended)
        PutBigEndian(Out, static_cast<std::uint32_t>(B.Data.size()));
    return Out + B.Data;
}

// The bytes step by 7 modulo 256 and repeat only after 256 places, so data shifted by fewer places
// no longer matches.
std::string Pattern(std::size_t Size, char Seed)
{
    std::string Data(Size, '\0');
    for (std::size_t Index = 0; Index < Size; ++Index)
        Data[Index] = static_cast<char>(Seed + Index * 7);
    return Data;
}

// Receives like the data client: into the buffer after the pending tail, at most what fits.
struct Receiver
{
    std::array<char, Capacity> Buffer{};
    std::uint64_t Pending = 0;
    bool TooBig = false;
    std::vector<Block> Blocks;

    // Once TooBig is set, the rest of Bytes and any later Feed are ignored.
    void Feed(std::string Bytes)
    {
        while (!Bytes.empty() && !TooBig)
        {
            const std::size_t Size = std::min<std::size_t>(Bytes.size(), Capacity - Pending);
            // With a full buffer Size would be 0 and the loop would never end. A failure here only
            // leaves Feed; the calling test still goes on to its own comparisons.
            ASSERT_GT(Size, 0u) << "receive buffer full without a complete block";
            std::memcpy(Buffer.data() + Pending, Bytes.data(), Size);
            Bytes.erase(0, Size);
            const auto Outcome = CBlockFramer::Cut(Buffer.data(), Pending + Size,
                                                   [this](const StreamBlockHeader& Header, const char* Data) {
                                                       // The payload is copied, because the next memcpy may
                                                       // overwrite the buffer.
                                                       Blocks.push_back({Header.BlockType, Header.SignalNumber,
                                                                         std::string(Data, Header.BlockSize), false});
                                                   });
            // The unfinished tail has to be at the start of Buffer now, since the next round
            // appends right behind it.
            Pending = Outcome.Pending;
            TooBig = Outcome.TooBig;
        }
    }
};

struct FramingCase
{
    const char* Name;
    std::vector<Block> Blocks;
    std::size_t Delivered;  // blocks expected before a too-big block; all when equal to the size
    std::string Tail;       // raw bytes after the blocks
    bool TooBig;
};

void PrintTo(const FramingCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

std::string Stream(const FramingCase& Case)
{
    std::string Bytes;
    for (const Block& B : Case.Blocks)
        Bytes += Encode(B);
    return Bytes + Case.Tail;
}

std::vector<Block> Expected(const FramingCase& Case)
{
    return std::vector<Block>(Case.Blocks.begin(), Case.Blocks.begin() + Case.Delivered);
}

// Carries no payload, so the framer has to refuse the block on its announced length alone.
std::string OversizeHeader(std::uint32_t Length)
{
    std::string Header;
    PutBigEndian(Header, (1u << 28) | 9u);
    PutBigEndian(Header, Length);
    return Header;
}

std::vector<FramingCase> Cases()
{
    const std::string Meta12 = "{\"m\":\"init\"}";
    return {
        {"ShortHeader", {{2, 5, Meta12, false}}, 1, "", false},
        {"ExtendedHeader", {{1, 3, Pattern(1000, 'a'), true}}, 1, "", false},
        {"ExtendedLengthZero", {{2, 0, "", true}, {1, 1, "x", false}}, 2, "", false},
        {"ExtendedBelow256", {{1, 2, Pattern(10, 'b'), true}, {1, 2, Pattern(255, 'c'), false}}, 2, "", false},
        {"SeveralBlocksAndTypes",
         {{1, 1, "ab", false}, {0, 7, "skip", false}, {15, 1048575, Pattern(300, 'd'), true}, {2, 0, Meta12, false}},
         4,
         "",
         false},
        {"LargestBlockAtStart", {{1, 4, Pattern(MaxBlock - 8, 'e'), true}}, 1, "", false},
        {"LargestBlockAfterOneByte", {{1, 9, "", true}, {1, 4, Pattern(MaxBlock - 8, 'f'), true}}, 2, "", false},
        {"LargestBlockAfterOddOffset",
         {{1, 9, Pattern(3, 'g'), false}, {1, 4, Pattern(MaxBlock - 8, 'h'), true}, {2, 1, "z", false}},
         3,
         "",
         false},
        {"SeveralLargestBlocksInOneReceive",
         {{1, 4, Pattern(MaxBlock - 8, 'i'), true},
          {1, 5, Pattern(MaxBlock - 8, 'j'), true},
          {1, 6, Pattern(MaxBlock - 8, 'k'), true}},
         3,
         "",
         false},
        {"TooBigByOne", {{1, 1, "ok", false}}, 1, OversizeHeader(MaxBlock - 7), true},
        {"TooBigAtLengthLimit", {{2, 0, Meta12, false}}, 1, OversizeHeader(0xFFFFFFFFu), true},
    };
}

std::vector<std::size_t> SplitPoints(std::size_t Size)
{
    std::vector<std::size_t> Points;
    for (std::size_t Split = 0; Split <= Size; ++Split)
    {
        // Short streams are split everywhere, longer ones at the first 24 points, the last 24 and
        // the multiples of 4093. Points 0 and Size are included, where one of the two pieces is
        // empty.
        if (Size < 2048 || Split < 24 || Split + 24 > Size || Split % 4093 == 0)
            Points.push_back(Split);
    }
    return Points;
}

class FramingTest : public ::testing::TestWithParam<FramingCase>
{
};

TEST_P(FramingTest, DeliversTheSameBlocksAtEverySplit)
{
    const FramingCase& Case = GetParam();
    const std::string Bytes = Stream(Case);
    for (const std::size_t Split : SplitPoints(Bytes.size()))
    {
        Receiver R;
        R.Feed(Bytes.substr(0, Split));
        R.Feed(Bytes.substr(Split));
        EXPECT_EQ(R.Blocks, Expected(Case)) << "split at " << Split;
        EXPECT_EQ(R.TooBig, Case.TooBig) << "split at " << Split;
        if (!Case.TooBig)
        {
            EXPECT_EQ(R.Pending, 0u) << "split at " << Split;
        }
    }
}

TEST_P(FramingTest, DeliversTheSameBlocksInSmallPieces)
{
    const FramingCase& Case = GetParam();
    const std::string Bytes = Stream(Case);
    for (const std::size_t Piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}})
    {
        // One byte at a time means one Cut per byte, so long streams start with pieces of 3.
        if (Piece == 1 && Bytes.size() > 4096)
            continue;
        Receiver R;
        for (std::size_t Offset = 0; Offset < Bytes.size(); Offset += Piece)
            R.Feed(Bytes.substr(Offset, Piece));
        EXPECT_EQ(R.Blocks, Expected(Case)) << "pieces of " << Piece;
        EXPECT_EQ(R.TooBig, Case.TooBig) << "pieces of " << Piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, FramingTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FramingCase>& Info) { return Info.param.Name; });

TEST(StreamBlockHeaderTest, ReadsTheDocumentedExamples)
{
    StreamBlockHeader Header;
    const unsigned char Short[] = {0x20, 0xC0, 0x00, 0x05};
    ASSERT_TRUE(Header.Read(Short, sizeof(Short)));
    EXPECT_EQ(Header.BlockType, 2u);
    EXPECT_EQ(Header.SignalNumber, 5u);
    EXPECT_EQ(Header.BlockSize, 12u);
    EXPECT_EQ(Header.HeaderLength, 4u);

    const unsigned char Extended[] = {0x10, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0xE8};
    // One byte short of the extended header, so Read must report failure; the same Header object
    // must then still read the full 8 bytes.
    EXPECT_FALSE(Header.Read(Extended, 7));
    ASSERT_TRUE(Header.Read(Extended, sizeof(Extended)));
    EXPECT_EQ(Header.BlockType, 1u);
    EXPECT_EQ(Header.SignalNumber, 3u);
    EXPECT_EQ(Header.BlockSize, 1000u);
    EXPECT_EQ(Header.HeaderLength, 8u);
}

TEST(BlockFramerTest, TooBigErrorIsRecognisedAndNamed)
{
    const auto Error = CBlockFramer::BlockTooBigError();
    EXPECT_TRUE(CBlockFramer::IsBlockTooBig(Error));
    EXPECT_EQ(Error.message(), "Signal data block too big");
    // A default error_code means success and must not be taken for the too-big error.
    EXPECT_FALSE(CBlockFramer::IsBlockTooBig(boost::system::error_code()));
}
}  // namespace
