/*
 * Tests the wrappers that run a piece of work and turn an exception into a return value.
 * CatchException hands its handler the standard exception, or null for another thrown type, and
 * CatchAndLog writes one ERROR record built from an ExceptionRecord. The logging tests read the
 * records back through a capture that is set up before the work runs.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/ExceptionBarrier.h"
#include "support/LogCapture.h"

namespace
{
struct RecordCase
{
    // Becomes part of the test's name, so it must be unique and can't contain spaces.
    const char* Name;
    Stream::ExceptionRecord Record;
    bool StandardException;
    const char* Expected;
};

// The message is the name, the phrase, ": " with what() if there is one, then the detail:
// "Op::Create" + ": Exception occurred" + ": boom" + ", Size: 8". The spelling "occured" differs
// from the default phrase, which shows that a given phrase replaces it unchanged.
const RecordCase kRecordCases[] = {
    {"DefaultPhraseWithText", {"Op::Run"}, true, "Op::Run: Exception occurred: boom"},
    {"DefaultPhraseOtherType", {"Op::Run"}, false, "Op::Run: Exception occurred"},
    {"OwnPhraseWithText", {"Op::Worker", ": Exception occured"}, true, "Op::Worker: Exception occured: boom"},
    {"OwnPhraseOtherType", {"Op::Worker", ": Exception occured"}, false, "Op::Worker: Exception occured"},
    {"DetailAfterText",
     {"Op::Create", ": Exception occurred", ", Size: 8"},
     true,
     "Op::Create: Exception occurred: boom, Size: 8"},
    {"DetailWithoutText",
     {"Op::Create", ": Exception occurred", ", Size: 8"},
     false,
     "Op::Create: Exception occurred, Size: 8"},
};

class CatchAndLogRecord : public testing::TestWithParam<RecordCase>
{
};

void Throw(bool StandardException)
{
    if (StandardException)
        throw std::runtime_error("boom");
    throw 7;
}
}  // namespace

TEST_P(CatchAndLogRecord, WritesOneErrorRecordAndReturnsTheHandlersResult)
{
    const RecordCase& Case = GetParam();
    qeltest::CLogCapture Capture;
    Logger::SeverityLogger Log;
    const int Result = Stream::CatchAndLog(
        Log, Case.Record,
        [&]() -> int {
            Throw(Case.StandardException);
            return 1;
        },
        [] { return -1; });
    EXPECT_EQ(Result, -1);
    EXPECT_EQ(Capture.Messages(Logger::ERROR), std::vector<std::string>{Case.Expected});
}

INSTANTIATE_TEST_SUITE_P(Records, CatchAndLogRecord, testing::ValuesIn(kRecordCases),
                         [](const testing::TestParamInfo<RecordCase>& Info) { return Info.param.Name; });

TEST(CatchAndLogTest, WorkThatSucceedsLogsNothingAndKeepsItsResult)
{
    qeltest::CLogCapture Capture;
    Logger::SeverityLogger Log;
    EXPECT_EQ(Stream::CatchAndLog(
                  Log, {"Op::Run"}, [] { return 5; }, [] { return -1; }),
              5);
    EXPECT_TRUE(Capture.Messages(Logger::ERROR).empty());
}

TEST(CatchExceptionTest, HandlerSeesTheStandardExceptionOrNullForAnotherType)
{
    std::string Seen;
    const auto Record = [&Seen](const std::exception* Error) {
        // Copies the text while the exception still exists, because what() must not be read after
        // the exception is gone.
        Seen = Error != nullptr ? Error->what() : "other";
        return false;
    };
    EXPECT_FALSE(Stream::CatchException([]() -> bool { throw std::logic_error("bad"); }, Record));
    EXPECT_EQ(Seen, "bad");
    EXPECT_FALSE(Stream::CatchException([]() -> bool { throw 7; }, Record));
    EXPECT_EQ(Seen, "other");
    EXPECT_TRUE(Stream::CatchException([] { return true; }, Record));
}

TEST(CatchExceptionTest, HandlerCanPassTheSameExceptionOn)
{
    // A bare throw is valid only while an exception is being handled, so the handler has to run
    // inside the catch block. It keeps the original type, so int and std::out_of_range arrive as
    // thrown.
    const auto PassOn = [](const std::exception*) -> int { throw; };
    EXPECT_THROW(Stream::CatchException([]() -> int { throw 7; }, PassOn), int);
    EXPECT_THROW(Stream::CatchException([]() -> int { throw std::out_of_range("x"); }, PassOn), std::out_of_range);
}
