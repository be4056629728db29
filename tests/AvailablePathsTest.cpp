/*
 * Checks a list of unique paths that keeps insertion order and copies itself into fixed slots of
 * 128 characters. Listed turns those slots back into strings, so the order checks also exercise
 * Size and CopyOut.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/AvailablePaths.h"

namespace
{
std::vector<std::string> Listed(const Stream::CAvailablePaths& Paths)
{
    // One slot more than needed, filled with 'x' like the rest, shows whether CopyOut writes past
    // the last path although Count would allow it. For an empty list it is the only slot.
    const std::size_t Count = Paths.Size() + 1;
    const std::unique_ptr<char[][128]> Slots(new char[Count][128]);
    std::memset(Slots.get(), 'x', Count * 128);
    Paths.CopyOut(Slots.get(), Count);
    EXPECT_EQ(Slots[Count - 1][0], 'x') << "a slot past the paths is left alone";
    std::vector<std::string> Result;
    for (std::size_t Index = 0; Index < Paths.Size(); ++Index)
        Result.emplace_back(Slots[Index]);
    return Result;
}

std::string Name(int Number)
{
    // The numbers are not padded, so "Connector10" sorts before "Connector2"; a list kept in
    // alphabetical order would fail the comparison.
    return "Connector" + std::to_string(Number) + ".Voltage";
}
}  // namespace

TEST(AvailablePaths, EachPathOnceInOrderOfItsFirstAnnouncement)
{
    Stream::CAvailablePaths Paths;
    EXPECT_TRUE(Paths.Add("a"));
    EXPECT_TRUE(Paths.Add("b"));
    EXPECT_FALSE(Paths.Add("a"));
    EXPECT_TRUE(Paths.Add("c"));
    EXPECT_EQ(Listed(Paths), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(Paths.Remove("b"));
    EXPECT_FALSE(Paths.Remove("b"));
    EXPECT_FALSE(Paths.Remove("x"));
    EXPECT_FALSE(Paths.Contains("b"));
    EXPECT_EQ(Listed(Paths), (std::vector<std::string>{"a", "c"}));
    // A path that left comes back at the end.
    EXPECT_TRUE(Paths.Add("b"));
    EXPECT_TRUE(Paths.Contains("b"));
    EXPECT_EQ(Listed(Paths), (std::vector<std::string>{"a", "c", "b"}));
    Paths.Clear();
    EXPECT_EQ(Paths.Size(), 0u);
    EXPECT_FALSE(Paths.Contains("a"));
    EXPECT_TRUE(Paths.Add("a"));
}

TEST(AvailablePaths, RemovalsFromAnywhereKeepTheOrderOfTheRest)
{
    constexpr int kCount = 1000;
    Stream::CAvailablePaths Paths;
    for (int Number = 0; Number < kCount; ++Number)
        ASSERT_TRUE(Paths.Add(Name(Number)));
    // The first, the last and every third path in between leave.
    std::vector<std::string> Expected;
    for (int Number = 0; Number < kCount; ++Number)
    {
        // Neither 0 nor 999 leaves a remainder of 1, so both are named separately. With the 333
        // numbers from 1 to 997 that do, 335 paths leave and 665 stay.
        if (Number == 0 || Number == kCount - 1 || Number % 3 == 1)
            ASSERT_TRUE(Paths.Remove(Name(Number)));
        else
            Expected.push_back(Name(Number));
    }
    EXPECT_EQ(Listed(Paths), Expected);
    // Both paths had left, so they are accepted again and go to the end in the order 1, 0. Path 2
    // never left and is refused.
    ASSERT_TRUE(Paths.Add(Name(1)));
    ASSERT_TRUE(Paths.Add(Name(0)));
    EXPECT_FALSE(Paths.Add(Name(2)));
    Expected.push_back(Name(1));
    Expected.push_back(Name(0));
    EXPECT_EQ(Listed(Paths), Expected);
    // Removes from the front each time, through the old paths and the two that were added again.
    for (const std::string& Path : Expected)
        EXPECT_TRUE(Paths.Remove(Path));
    EXPECT_EQ(Paths.Size(), 0u);
    EXPECT_EQ(Listed(Paths), std::vector<std::string>());
}

TEST(AvailablePaths, CopiesAtMostTheSlotsGivenEachCutToItsSlot)
{
    Stream::CAvailablePaths Paths;
    Paths.Add(std::string(200, 'p'));
    Paths.Add("second");
    char Slots[2][128];
    std::memset(Slots, 'x', sizeof Slots);
    // With no slots given, even the first must stay untouched.
    Paths.CopyOut(Slots, 0);
    EXPECT_EQ(Slots[0][0], 'x');
    Paths.CopyOut(Slots, 1);
    // The path of 200 characters is cut to 127, leaving the last of the 128 for the terminating
    // zero.
    EXPECT_EQ(std::string(Slots[0]), std::string(127, 'p'));
    // The second path exists but only one slot was offered, so nothing may be written here.
    EXPECT_EQ(Slots[1][0], 'x');
}
