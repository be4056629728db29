/*
 * Exercises the ring buffer at its edges: wrapping, overruns, skipping, rewinding, nearest-element
 * search, in-place writes and claimed reads. Three tables drive parameterized tests for reading,
 * resetting and overrun prediction; the plain tests after them run longer sequences where each
 * step depends on the ring state the previous one left. Most tests fill the ring with consecutive
 * numbers, so a wrong value shows at once which position was read. A ring of capacity N has at
 * most N - 1 unread elements, because equal read and write positions mean empty, and most expected
 * numbers follow from that.
 */
#include "core/RingBuffer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using Stream::CRingBuffer;

namespace
{
using Ring = CRingBuffer<double>;

// Passes Count consecutive values to the ring as one block, so a call with a large Count tests a
// single long write and not many short ones. With Count 0 the vector is empty and its data pointer
// may be null, so Write gets a zero length with it.
void WriteRange(Ring& Buffer, double From, int Count)
{
    std::vector<double> Data;
    for (int Index = 0; Index < Count; ++Index)
        Data.push_back(From + Index);
    Buffer.Write(Data.data(), static_cast<std::uint32_t>(Data.size()));
}

// One row of the read table: Prepare brings a fresh ring into the wanted state, then a single
// ReadEx is checked for its result, the copied values and what stays unread.
struct ReadCase
{
    const char* Name;
    std::uint32_t Capacity;
    std::function<void(Ring&)> Prepare;
    std::uint32_t Count;
    // False asks for exactly Count elements or nothing; true accepts fewer.
    bool Partial;
    std::uint32_t Skip;
    // The number of elements copied, or a code. OverrunHappened takes the place of the count
    // although elements were copied, so such rows list values in Copied as well.
    std::int32_t Result;
    std::vector<double> Copied;
    std::uint32_t UnreadAfter;
};

class RingBufferRead : public testing::TestWithParam<ReadCase>
{
};

TEST_P(RingBufferRead, CopiesAndReports)
{
    const ReadCase& Case = GetParam();
    Ring Buffer;
    Buffer.Create(Case.Capacity);
    Case.Prepare(Buffer);
    std::vector<double> Out(16, -1.0);
    EXPECT_EQ(Case.Result, Buffer.ReadEx(Out.data(), Case.Count, Case.Partial, Case.Skip));
    for (std::size_t Index = 0; Index < Case.Copied.size(); ++Index)
        EXPECT_EQ(Case.Copied[Index], Out[Index]) << "element " << Index;
    EXPECT_EQ(Case.UnreadAfter, Buffer.GetCount());
}

// Positions explain the overrun rows. Four elements in a ring of 4 bring the writer back to the
// reader at index 0, so the ring looks empty and the read gives NoData. Ten elements end at index
// 10 mod 4 = 2, which leaves two unread, 9 and 10. A skip that uses up the unread elements gives
// NoData and consumes nothing, whereas a partial read of zero with a smaller skip does consume the
// skipped ones.
const ReadCase kReadCases[] = {
    {"ThreeOfFour", 4, [](Ring& R) { WriteRange(R, 1, 3); }, 10, true, 0, 3, {1, 2, 3}, 0},
    {"FourthWriteOverruns", 4, [](Ring& R) { WriteRange(R, 1, 4); }, 10, true, 0, Ring::NoData, {}, 0},
    {"OverrunReportedByNextCopy",
     4,
     [](Ring& R) {
         // Fills the whole array and so loses all four elements; the single write after it gives
         // the next read something to copy, and with it the chance to report the loss.
         WriteRange(R, 1, 4);
         WriteRange(R, 5, 1);
     },
     10,
     true,
     0,
     Ring::OverrunHappened,
     {5},
     0},
    {"OverrunWithReaderInside",
     4,
     [](Ring& R) {
         // Moves both positions to index 2. The block of four then goes once round and stops at
         // the reader again, losing 3 to 6, and the last two elements are what the read finds.
         WriteRange(R, 1, 2);
         double Sink[2];
         R.Read(Sink, 2);
         WriteRange(R, 3, 4);
         WriteRange(R, 7, 2);
     },
     10,
     true,
     0,
     Ring::OverrunHappened,
     {7, 8},
     0},
    {"ExactTooFewMovesNothing", 4, [](Ring& R) { WriteRange(R, 1, 3); }, 10, false, 0, Ring::NoData, {}, 3},
    {"SkipEqualsUnread", 8, [](Ring& R) { WriteRange(R, 1, 4); }, 1, true, 4, Ring::NoData, {}, 4},
    {"SkipAboveUnread", 8, [](Ring& R) { WriteRange(R, 1, 4); }, 1, true, 9, Ring::NoData, {}, 4},
    {"SkipTwoReadOne", 8, [](Ring& R) { WriteRange(R, 1, 4); }, 1, false, 2, 1, {3}, 1},
    {"PartialZeroStillSkips", 8, [](Ring& R) { WriteRange(R, 1, 4); }, 0, true, 1, 0, {}, 3},
    {"AcrossTheWrap",
     4,
     [](Ring& R) {
         // Leaves both positions at index 3, so 4 lands on the last element and 5 and 6 on indices
         // 0 and 1. The read has to join the two pieces in order.
         WriteRange(R, 1, 3);
         double Sink[3];
         R.Read(Sink, 3);
         WriteRange(R, 4, 3);
     },
     3,
     false,
     0,
     3,
     {4, 5, 6},
     0},
    {"BlockLargerThanRing", 4, [](Ring& R) { WriteRange(R, 1, 10); }, 4, true, 0, Ring::OverrunHappened, {9, 10}, 0},
    {"ZeroCapacityStoresNothing", 0, [](Ring& R) { WriteRange(R, 1, 3); }, 4, true, 0, Ring::NoData, {}, 0},
};

// The generator turns Name into the test's name, so names in a table must be unique and made of
// letters, digits or underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Table, RingBufferRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& Info) { return std::string(Info.param.Name); });

TEST(RingBuffer, EmptyReadKeepsPendingOverrun)
{
    Ring Buffer;
    Buffer.Create(4);
    WriteRange(Buffer, 1, 4);
    double Out[4];
    // The overrun is pending here, but with nothing to copy the read answers NoData and must not
    // use up the report.
    EXPECT_EQ(Ring::NoData, Buffer.Read(Out, 4));
    WriteRange(Buffer, 9, 1);
    EXPECT_EQ(Ring::OverrunHappened, Buffer.Read(Out, 4));
    EXPECT_EQ(9.0, Out[0]);
    WriteRange(Buffer, 10, 1);
    // The read before has delivered the report, so this one returns a plain count again.
    EXPECT_EQ(1, Buffer.Read(Out, 4));
}

// One row of the reset table. Reset moves the read position back to the oldest element that can
// still be unread, whether or not it was read before.
struct ResetCase
{
    const char* Name;
    std::uint32_t Capacity;
    int Written;  // elements 1, 2, ... written before the reset
    std::uint32_t ReadBefore;
    std::uint32_t ReadIndex;  // where reading starts after the reset
    std::vector<double> Unread;
    // Written must be a multiple of a nonzero Block, since the test writes whole blocks and would
    // otherwise go past Written.
    int Block = 0;  // elements per write; 0: all in one
};

class RingBufferReset : public testing::TestWithParam<ResetCase>
{
};

TEST_P(RingBufferReset, MakesTheNewestHeldElementsUnread)
{
    const ResetCase& Case = GetParam();
    Ring Buffer;
    Buffer.Create(Case.Capacity);
    // With Written 0 the step is 0 too, but the loop below then ends before its first pass.
    const int Block = Case.Block > 0 ? Case.Block : Case.Written;
    for (int First = 1; First <= Case.Written; First += Block)
        WriteRange(Buffer, First, Block);
    std::vector<double> Out(Case.Capacity);
    Buffer.Read(Out.data(), Case.ReadBefore);
    Buffer.Reset();
    EXPECT_EQ(Case.ReadIndex, Buffer.GetReadIndex());
    // Stops the test on a mismatch, because the iterator range below relies on Unread.size()
    // fitting into Out.
    ASSERT_EQ(Case.Unread.size(), Buffer.GetCount());
    Buffer.Read(Out.data(), Buffer.GetCount());
    EXPECT_EQ(Case.Unread, std::vector<double>(Out.begin(), Out.begin() + Case.Unread.size()));
}

// After a wrap, reading starts one past the writer. Six elements in a ring of 4 leave the array as
// 5, 6, 3, 4 with the writer at 2, so reading starts at index 3 and gives 4, 5, 6. With seven, the
// writer is at 3 and the start wraps to 0. Without a wrap, the start is index 0.
const ResetCase kResetCases[] = {
    {"AfterWrapCapacityLessOneIsUnread", 4, 6, 4, 3, {4, 5, 6}},
    {"WriterOnLastElementStartsAtBegin", 4, 7, 0, 0, {5, 6, 7}},
    {"WithoutWrapAllWrittenIsUnread", 8, 5, 5, 0, {1, 2, 3, 4, 5}},
    // A write that ends exactly at the end has wrapped, as have blocks that divide the ring.
    {"WriteEndingAtTheEndWraps", 4, 4, 0, 1, {2, 3, 4}},
    {"BlocksDividingTheRingWrapEveryLap", 6, 12, 0, 1, {8, 9, 10, 11, 12}, 3},
};

INSTANTIATE_TEST_SUITE_P(Table, RingBufferReset, testing::ValuesIn(kResetCases),
                         [](const testing::TestParamInfo<ResetCase>& Info) { return std::string(Info.param.Name); });

struct OverrunCase
{
    const char* Name;
    std::uint32_t Capacity;
    int Written;  // elements written before the block
    std::uint32_t ReadBefore;
    bool ResetBefore;
    std::uint32_t Block;
    bool Overruns;
};

class RingBufferOverrun : public testing::TestWithParam<OverrunCase>
{
};

// The writer learns before storing a block whether it lands on unread elements: exactly those
// blocks leave fewer unread elements than were unread before plus the block.
TEST_P(RingBufferOverrun, IsForeseenForTheBlocksThatReachTheReadPosition)
{
    const OverrunCase& Case = GetParam();
    Ring Buffer;
    Buffer.Create(Case.Capacity);
    WriteRange(Buffer, 1, Case.Written);
    std::vector<double> Out(Case.Capacity + 1);
    Buffer.Read(Out.data(), Case.ReadBefore);
    if (Case.ResetBefore)
        Buffer.Reset();
    const std::uint32_t Before = Buffer.GetCount();
    EXPECT_EQ(Case.Overruns, Buffer.WouldOverrun(Case.Block));
    WriteRange(Buffer, 100, static_cast<int>(Case.Block));
    // An overrun shows in the count because it cannot exceed Capacity - 1: two unread plus a block
    // of two in a ring of 4 would be 4, but the count drops to 0.
    EXPECT_EQ(Case.Overruns, Buffer.GetCount() != Before + Case.Block);
}

// A block fits while unread plus block stays below the capacity. Elements already read free their
// room, until a reset makes them unread again: a wrapped ring of 4 then has three unread, and a
// block of one is already too long.
const OverrunCase kOverrunCases[] = {
    {"EmptyRingTakesCapacityLessOne", 4, 0, 0, false, 3, false},
    {"EmptyRingOverrunsAtCapacity", 4, 0, 0, false, 4, true},
    {"UnreadElementsLeaveTheFreeSpan", 4, 2, 0, false, 1, false},
    {"BlockReachingTheUnreadOverruns", 4, 2, 0, false, 2, true},
    {"ReadRingAcrossItsEnd", 4, 3, 3, false, 3, false},
    {"ReadRingAcrossItsEndOverruns", 4, 3, 3, false, 4, true},
    {"AfterResetOfAWrappedRingAnyBlockOverruns", 4, 6, 4, true, 1, true},
    {"AfterResetOfAnUnwrappedRing", 8, 3, 3, true, 4, false},
    {"EmptyBlock", 4, 3, 0, false, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Table, RingBufferOverrun, testing::ValuesIn(kOverrunCases),
                         [](const testing::TestParamInfo<OverrunCase>& Info) { return std::string(Info.param.Name); });

TEST(RingBuffer, UnreadThenSkip)
{
    Ring Buffer;
    Buffer.Create(8);
    WriteRange(Buffer, 1, 5);
    double Out[8];
    ASSERT_EQ(5, Buffer.Read(Out, 5));
    Buffer.Unread(2);
    ASSERT_EQ(2, Buffer.Read(Out, 8));
    EXPECT_EQ(4.0, Out[0]);
    EXPECT_EQ(5.0, Out[1]);
    Buffer.Unread(2);
    Buffer.Skip(2);
    EXPECT_EQ(0u, Buffer.GetCount());
}

TEST(RingBuffer, SkipAndUnreadAreClampedToHeldElements)
{
    Ring Buffer;
    Buffer.Create(8);
    WriteRange(Buffer, 1, 3);
    // Skipping more than is unread stops at the writer instead of passing it.
    Buffer.Skip(100);
    EXPECT_EQ(0u, Buffer.GetCount());
    Buffer.Unread(100);
    EXPECT_EQ(3u, Buffer.GetCount()) << "never-written elements must not become unread";
    double Out[8];
    ASSERT_EQ(3, Buffer.Read(Out, 8));
    EXPECT_EQ(1.0, Out[0]);

    // Ten elements from index 3 end at index 13 mod 8 = 5. The ring has now wrapped, so rewinding
    // is limited by the capacity less one, 7, and no longer by the number of elements written.
    WriteRange(Buffer, 4, 10);
    Buffer.Read(Out, 8);
    Buffer.Unread(100);
    EXPECT_EQ(7u, Buffer.GetCount());
}

TEST(RingBuffer, FindNearestGivesTheOffsetOfTheClosestElement)
{
    struct Case
    {
        double Time;
        std::int32_t Offset;
    };
    // Offsets count from the read position. A tie goes to the earlier element, so 2.5 gives 1; a
    // value before the first gives 0, and one after the last gives -1 even when it is close, as
    // with 3.5.
    const Case Cases[] = {{2.4, 1}, {2.5, 1}, {2.6, 2}, {0.5, 0}, {3.5, -1}, {3.0, 2}};
    Ring Buffer;
    Buffer.Create(8);
    WriteRange(Buffer, 1, 3);
    for (const Case& C : Cases)
        EXPECT_EQ(C.Offset, Buffer.FindNearest(C.Time)) << C.Time;
}

TEST(RingBuffer, FindNearestAcrossTheWrap)
{
    Ring Buffer;
    Buffer.Create(4);
    WriteRange(Buffer, 0, 3);
    double Out[4];
    Buffer.Read(Out, 3);
    // These land on indices 3 and 0, while the already read 1.0 and 2.0 still stand at indices 1
    // and 2. The offsets must count from the read position across the end, not from the start of
    // the array.
    const double Data[] = {1.0, 2.0};
    Buffer.Write(Data, 2);
    ASSERT_EQ(2u, Buffer.GetCount());
    EXPECT_EQ(1, Buffer.FindNearest(1.9));
    EXPECT_EQ(0, Buffer.FindNearest(1.2));
}

TEST(RingBuffer, FindNearestOnSixtyFourBitElements)
{
    CRingBuffer<std::uint64_t> Buffer;
    Buffer.Create(8);
    // The elements are unsigned, so a distance subtracted the wrong way round would wrap to a huge
    // value; 250 and 251 check both sides of the midpoint.
    const std::uint64_t Data[] = {100, 200, 300};
    Buffer.Write(Data, 3);
    EXPECT_EQ(1, Buffer.FindNearest(250));
    EXPECT_EQ(2, Buffer.FindNearest(251));
    EXPECT_EQ(-1, Buffer.FindNearest(301));
    // A ring on which Create was not called answers like an empty one.
    EXPECT_EQ(-1, CRingBuffer<std::uint64_t>().FindNearest(1));
}
}  // namespace

namespace
{
// Stores Count elements from From on through the write spans, as the in-place decoder does.
void WriteInPlace(Ring& Buffer, double From, std::uint32_t Count)
{
    // The spans are the two pieces of the block before and after the end of the array. In a ring
    // of 5 with the writer at index 4, a block of two puts one element in each.
    const Ring::SWriteSpans Spans = Buffer.GetWriteSpans(Count);
    for (std::size_t Index = 0; Index < Spans.FirstCount; ++Index)
        Spans.First[Index] = From + static_cast<double>(Index);
    // Values continue where the first span stopped, hence the offset by FirstCount.
    for (std::size_t Index = 0; Index < Spans.SecondCount; ++Index)
        Spans.Second[Index] = From + static_cast<double>(Spans.FirstCount + Index);
    // Makes the stored elements count as written; it must come after both spans are filled and
    // with the same Count.
    Buffer.CommitWrite(Count);
}
}  // namespace

TEST(RingBuffer, InPlaceWritesMatchCopiedWritesAcrossTheWrapAndOverruns)
{
    // Block lengths that fill, wrap, reach the reader and fill the whole array of a 5-element ring.
    const std::vector<std::uint32_t> Blocks = {3, 1, 2, 4, 5, 2};
    // Without reads the blocks run over the unread elements; with a read of two after each block
    // the reader moves along, so the same lengths meet other positions.
    for (const bool ReadBetween : {false, true})
    {
        Ring Copied;
        Ring InPlace;
        Copied.Create(5);
        InPlace.Create(5);
        double Next = 1.0;
        for (const std::uint32_t Length : Blocks)
        {
            WriteRange(Copied, Next, static_cast<int>(Length));
            WriteInPlace(InPlace, Next, Length);
            Next += Length;
            ASSERT_EQ(InPlace.GetCount(), Copied.GetCount()) << "after a block of " << Length;
            if (!ReadBetween)
                continue;
            // Zero-filled so that elements a short read leaves untouched compare equal in both
            // arrays.
            double FromCopied[5] = {};
            double FromInPlace[5] = {};
            ASSERT_EQ(InPlace.ReadEx(FromInPlace, 2, true, 0), Copied.ReadEx(FromCopied, 2, true, 0));
            EXPECT_EQ(std::vector<double>(FromInPlace, FromInPlace + 2),
                      std::vector<double>(FromCopied, FromCopied + 2));
        }
        // After the reset both rings must show the same held elements, which also compares what
        // the earlier counts and reads did not reach.
        Copied.Reset();
        InPlace.Reset();
        double FromCopied[5] = {};
        double FromInPlace[5] = {};
        EXPECT_EQ(InPlace.ReadEx(FromInPlace, 5, true, 0), Copied.ReadEx(FromCopied, 5, true, 0));
        EXPECT_EQ(std::vector<double>(FromInPlace, FromInPlace + 5), std::vector<double>(FromCopied, FromCopied + 5));
    }
}

TEST(RingBuffer, ClaimedElementsHoldBackOnlyTheWritesThatReachThem)
{
    Ring Buffer;
    Buffer.Create(8);
    WriteRange(Buffer, 1.0, 6);
    const Ring::SReadSpans Spans = Buffer.ClaimRead(4, true, 0);
    EXPECT_EQ(Spans.Result, 4);
    EXPECT_EQ(Buffer.GetCount(), 2u) << "the claim consumes at once";
    double Copied[4] = {};
    Spans.CopyTo(Copied);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(std::vector<double>(Copied, Copied + 4), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_FALSE(Buffer.WouldOverwriteClaim(2)) << "the two free elements before the wrap";
    EXPECT_TRUE(Buffer.WouldOverwriteClaim(3)) << "the third reaches the first claimed element";
    EXPECT_TRUE(Buffer.WouldOverwriteClaim(8));
    Buffer.ReleaseRead(Spans);
    EXPECT_FALSE(Buffer.IsClaimed());
    // Looks at claims alone: two elements are still unread and a block of eight would run over
    // them, yet no claim is in its way.
    EXPECT_FALSE(Buffer.WouldOverwriteClaim(8));
}

TEST(RingBuffer, EmptyClaimHoldsNothingBack)
{
    Ring Buffer;
    Buffer.Create(4);
    EXPECT_EQ(Buffer.ClaimRead(2, true, 0).Result, Ring::NoData);
    EXPECT_FALSE(Buffer.IsClaimed());
    WriteRange(Buffer, 1.0, 2);
    // Unlike the claim on the empty ring, this one succeeds with a count of 0, but it takes no
    // claim, so there is nothing to release.
    const Ring::SReadSpans Empty = Buffer.ClaimRead(0, true, 0);
    EXPECT_EQ(Empty.Result, 0);
    EXPECT_EQ(Empty.Claim, Ring::NoClaim);
    EXPECT_FALSE(Buffer.WouldOverwriteClaim(4));
}

// Each read holds a claim of its own: a read that got nothing, or one that ends first, leaves the
// elements another read still copies claimed.
TEST(RingBuffer, EveryReadReleasesOnlyItsOwnClaim)
{
    Ring Buffer;
    Buffer.Create(8);
    WriteRange(Buffer, 1.0, 6);
    const Ring::SReadSpans Older = Buffer.ClaimRead(2, true, 0);
    const Ring::SReadSpans Newer = Buffer.ClaimRead(2, true, 0);
    // Two elements are left unread, so an exact read of five and a skip of two both come back
    // empty. Releasing them below must leave the two real claims alone.
    const Ring::SReadSpans TooFew = Buffer.ClaimRead(5, false, 0);
    const Ring::SReadSpans Beyond = Buffer.ClaimRead(1, true, 2);
    EXPECT_EQ(TooFew.Result, Ring::NoData);
    EXPECT_EQ(Beyond.Result, Ring::NoData);
    Buffer.ReleaseRead(TooFew);
    Buffer.ReleaseRead(Beyond);
    EXPECT_TRUE(Buffer.WouldOverwriteClaim(3)) << "the older claim starts after the two free elements";
    Buffer.ReleaseRead(Older);
    // Free room is now indices 6, 7, 0 and 1; a fifth element would reach index 2, where the newer
    // claim starts.
    EXPECT_FALSE(Buffer.WouldOverwriteClaim(4));
    EXPECT_TRUE(Buffer.WouldOverwriteClaim(5)) << "the newer claim starts after the older one";
    Buffer.ReleaseRead(Older);
    EXPECT_TRUE(Buffer.IsClaimed()) << "a second release of a claim frees no other";
    Buffer.ReleaseRead(Newer);
    EXPECT_FALSE(Buffer.IsClaimed());
    EXPECT_FALSE(Buffer.WouldOverwriteClaim(8));
}

TEST(RingBuffer, ClaimsUpToTheLimitRunSideBySide)
{
    Ring Buffer;
    // Twice as many elements as claims are written, so the loop below ends at the claim limit and
    // not for lack of data. The one extra place is the element a ring keeps free.
    Buffer.Create(2 * Ring::MaxClaims + 1);
    WriteRange(Buffer, 1.0, static_cast<int>(2 * Ring::MaxClaims));
    std::vector<Ring::SReadSpans> Claims;
    while (Buffer.CanClaim())
        Claims.push_back(Buffer.ClaimRead(1, true, 0));
    ASSERT_EQ(Claims.size(), Ring::MaxClaims);
    for (std::size_t Index = 0; Index < Claims.size(); ++Index)
        EXPECT_EQ(*Claims[Index].First, 1.0 + static_cast<double>(Index));
    EXPECT_TRUE(Buffer.WouldOverwriteClaim(2)) << "the free element, then the first claim";
    // Releasing the oldest claim opens index 0, next to the free last element, so the writer gains
    // one place; the third element would reach the second claim.
    Buffer.ReleaseRead(Claims.front());
    EXPECT_TRUE(Buffer.CanClaim());
    EXPECT_FALSE(Buffer.WouldOverwriteClaim(2)) << "the free element and the released one";
    EXPECT_TRUE(Buffer.WouldOverwriteClaim(3));
}
