/*
 * Checks that CHttpResponseReader reaches the same status, failure and content however a response
 * is cut into Feed calls, and that CCommandClient composes exact POST requests. A table of
 * responses runs through two parameterised tests, one splitting at two pieces and one feeding
 * single bytes; both end with FeedEnd where the peer closes, and then compare the outcome.
 * Separate tests cover what depends on a sequence of calls: bytes after completion, the body limit
 * and Reset. A reader keeps its state between calls, so each run starts with a new one or calls
 * Reset.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transport/CommandClient.h"
#include "transport/HttpResponseReader.h"

namespace
{
using Reader = Stream::Http::CHttpResponseReader;
using EStatus = Reader::EStatus;
using EFailure = Reader::EFailure;

// Content counts only for rows that expect Complete. Closed stands last with a default, so rows
// where the connection stays open can leave it out.
struct HttpCase
{
    const char* Name;
    std::string Response;
    EStatus Status;
    std::string Content;
    EFailure Failure;
    // The peer closes the connection after the bytes.
    bool Closed = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages;
// without it the parameter would appear as a dump of its bytes.
void PrintTo(const HttpCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// Ends with its own CRLF, so header lines can be appended directly, and one more CRLF closes the
// header section.
const std::string Ok = "HTTP/1.1 200 OK\r\n";

// Adds whole lines until the size is reached, so the result is at least Bytes long and overshoots
// by less than one line.
std::string ManyHeaders(std::size_t Bytes)
{
    std::string Headers;
    while (Headers.size() < Bytes)
        Headers += "X-Filler: 0123456789012345678901234567890123456789\r\n";
    return Headers;
}

// Responses whose outcome does not depend on how the bytes arrive.
std::vector<HttpCase> SplitCases()
{
    // Chunked coding wins over a length, the last of two lengths wins, and with neither the body
    // runs to the close. A close that cuts a header, a length body or a chunked body leaves
    // NeedMore, not Failed. Chunk size 1A is 26 bytes and covers the line ends inside the data: 4
    // + 9 + 13. Both 1000001 in hex and 16777217 are one more than 16 MiB. The overflowing length
    // is 10 times 2 to the 64th, which would wrap to 0 in 64 bits and pass for an empty body.
    return {
        {"ContentLength", Ok + "Content-Length: 13\r\n\r\n{\"result\":1}\n", EStatus::Complete, "{\"result\":1}\n",
         EFailure::None},
        {"ContentLengthKeepsLineEnds", Ok + "Content-Length: 11\r\n\r\n{\"a\":\r\n1}\r\n", EStatus::Complete,
         "{\"a\":\r\n1}\r\n", EFailure::None},
        {"BlankLinesInsideContent", Ok + "Content-Length: 14\r\n\r\nab\r\n\r\ncd\n\nef\r\n", EStatus::Complete,
         "ab\r\n\r\ncd\n\nef\r\n", EFailure::None},
        {"LowerCaseContentLength", Ok + "content-length: 5\r\n\r\nhello", EStatus::Complete, "hello", EFailure::None},
        {"UpperCaseContentLength", Ok + "CONTENT-LENGTH: 5\r\n\r\nhello", EStatus::Complete, "hello", EFailure::None},
        {"MixedCaseContentLength", Ok + "content-Length:6\r\n\r\n{\r\n\r\n}", EStatus::Complete, "{\r\n\r\n}",
         EFailure::None},
        {"ContentLengthZero", Ok + "Content-Length: 0\r\n\r\n", EStatus::Complete, "", EFailure::None},
        {"ContentLengthWithoutDigits", Ok + "Content-Length: many\r\n\r\nabc", EStatus::Failed, "",
         EFailure::Malformed},
        {"NoLengthRunsToTheClose", Ok + "Content-Type: application/json\r\n\r\n{\"x\":\r\n\r\n1}\r\n",
         EStatus::Complete, "{\"x\":\r\n\r\n1}\r\n", EFailure::None, true},
        {"NoLengthWaitsForTheClose", Ok + "Content-Type: application/json\r\n\r\n{\"x\":1}", EStatus::NeedMore, "",
         EFailure::None},
        {"NoLengthEmptyAtTheClose", Ok + "Server: s\r\n\r\n", EStatus::Complete, "", EFailure::None, true},
        {"CloseCutsALengthBody", Ok + "Content-Length: 10\r\n\r\nabc", EStatus::NeedMore, "", EFailure::None, true},
        {"CloseCutsAChunkedBody", Ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", EStatus::NeedMore, "",
         EFailure::None, true},
        {"CloseCutsTheHeader", Ok + "Content-Type: appl", EStatus::NeedMore, "", EFailure::None, true},
        {"LastHeaderWins", Ok + "Content-Length: 2\r\nContent-Length: 4\r\n\r\nabcd", EStatus::Complete, "abcd",
         EFailure::None},
        {"Status500WithBody", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 7\r\n\r\n{\"e\":1}",
         EStatus::Complete, "{\"e\":1}", EFailure::None},
        {"NoHeaderLines", Ok + "\r\n{}", EStatus::Complete, "{}", EFailure::None, true},
        {"Chunked", Ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", EStatus::Complete,
         "hello world", EFailure::None},
        {"LowerCaseTransferEncoding", Ok + "transfer-encoding: Chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", EStatus::Complete,
         "ok", EFailure::None},
        {"ChunkedBlanksAroundCoding", Ok + "Transfer-Encoding:   chunked  \r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         EStatus::Complete, "abc", EFailure::None},
        {"ChunkedWinsOverLength", Ok + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         EStatus::Complete, "ok", EFailure::None},
        {"ChunkDataTakenWholeBySize",
         Ok + "Transfer-Encoding: chunked\r\n\r\n1A\r\nab\r\ncd efgh\r\n0123456789abc\r\n0\r\n\r\n", EStatus::Complete,
         "ab\r\ncd efgh\r\n0123456789abc", EFailure::None},
        {"ChunkExtensionAndTrailers",
         Ok + "Transfer-Encoding: chunked\r\n\r\n5;name=value\r\nhello\r\n0\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\n",
         EStatus::Complete, "hello", EFailure::None},
        {"LowerCaseChunkSize", Ok + "Transfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n0\r\n\r\n", EStatus::Complete,
         "0123456789", EFailure::None},
        {"ChunkSizeWithoutDigit", Ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", EStatus::Failed, "",
         EFailure::Malformed},
        {"ChunkDataWithoutCrlf", Ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nabXY", EStatus::Failed, "",
         EFailure::Malformed},
        {"ChunkSizeOverflow", Ok + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFFFF\r\n", EStatus::Failed, "",
         EFailure::TooLarge},
        {"ChunkAboveBodyLimit", Ok + "Transfer-Encoding: chunked\r\n\r\n1000001\r\n", EStatus::Failed, "",
         EFailure::TooLarge},
        {"ContentLengthAboveLimit", Ok + "Content-Length: 16777217\r\n\r\n", EStatus::Failed, "", EFailure::TooLarge},
        {"ContentLengthOverflow", Ok + "Content-Length: 184467440737095516160\r\n\r\n", EStatus::Failed, "",
         EFailure::TooLarge},
        {"HeaderSectionAboveLimit", Ok + ManyHeaders(Reader::MaxHeaderBytes) + "\r\n", EStatus::Failed, "",
         EFailure::TooLarge},
        {"LineWithoutEndAboveLimit", Ok + "X-Long: " + std::string(Reader::MaxHeaderBytes + 1, 'x'), EStatus::Failed,
         "", EFailure::TooLarge},
        {"ChunkSizeLineAboveLimit",
         Ok + "Transfer-Encoding: chunked\r\n\r\n5" + std::string(Reader::MaxHeaderBytes, ' ') +
             "\r\nhello\r\n0\r\n\r\n",
         EStatus::Failed, "", EFailure::TooLarge},
        {"IncompleteBody", Ok + "Content-Length: 10\r\n\r\nabc", EStatus::NeedMore, "", EFailure::None},
        {"IncompleteTrailer", Ok + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\n", EStatus::NeedMore, "",
         EFailure::None},
    };
}

void ExpectOutcome(const Reader& R, const HttpCase& Case, const std::string& Where)
{
    EXPECT_EQ(R.GetStatus(), Case.Status) << Where;
    EXPECT_EQ(R.GetFailure(), Case.Failure) << Where;
    // An unfinished or failed reader may hold part of a body, so its content is not compared.
    if (Case.Status == EStatus::Complete)
    {
        EXPECT_EQ(R.GetContent(), Case.Content) << Where;
    }
}

// Must follow the last Feed. For a response without a length this call is what turns NeedMore into
// Complete.
void EndIfClosed(Reader& R, const HttpCase& Case)
{
    if (Case.Closed)
        R.FeedEnd();
}

class HttpReaderTest : public ::testing::TestWithParam<HttpCase>
{
};

TEST_P(HttpReaderTest, SameOutcomeAtEverySplit)
{
    const HttpCase& Case = GetParam();
    // Long responses are split only at every 997th byte to bound the number of runs; the others
    // are split at every position.
    const std::size_t Step = Case.Response.size() > 4096 ? 997 : 1;
    for (std::size_t Split = 0; Split <= Case.Response.size(); Split += Step)
    {
        Reader R;
        R.Feed(Case.Response.data(), Split);
        // The first Feed may already have settled the outcome, and then this one must leave it as
        // it is. At split 0 the first call gets no bytes, at the full size this one gets none.
        R.Feed(Case.Response.data() + Split, Case.Response.size() - Split);
        EndIfClosed(R, Case);
        ExpectOutcome(R, Case, "split at " + std::to_string(Split));
    }
}

TEST_P(HttpReaderTest, SameOutcomeByteByByte)
{
    const HttpCase& Case = GetParam();
    Reader R;
    // Byte lives for one iteration only, so the reader must have taken what it needs before Feed
    // returns. Each CRLF also arrives in two calls here.
    for (const char Byte : Case.Response)
        R.Feed(&Byte, 1);
    EndIfClosed(R, Case);
    ExpectOutcome(R, Case, "byte by byte");
}

// The name of a case becomes part of the test name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Responses, HttpReaderTest, ::testing::ValuesIn(SplitCases()),
                         [](const ::testing::TestParamInfo<HttpCase>& Info) { return Info.param.Name; });

TEST(HttpReaderBufferedBodyTest, WithoutLengthTheContentRunsToTheCloseAndNoFurther)
{
    const std::string Head = Ok + "Content-Type: application/json\r\n\r\n";
    // The middle piece is a blank line inside the content and must not be read as another end of
    // the header section.
    const std::string Pieces[] = {"{\"x\":", "\r\n\r\n", "1}"};
    Reader R;
    EXPECT_EQ(R.Feed(Head.data(), Head.size()), EStatus::NeedMore);
    for (const std::string& Piece : Pieces)
        EXPECT_EQ(R.Feed(Piece.data(), Piece.size()), EStatus::NeedMore) << Piece;
    EXPECT_EQ(R.FeedEnd(), EStatus::Complete);
    EXPECT_EQ(R.GetContent(), "{\"x\":\r\n\r\n1}");
    // After FeedEnd the response is finished: later bytes and a second FeedEnd change neither
    // status nor content.
    EXPECT_EQ(R.Feed("late", 4), EStatus::Complete);
    EXPECT_EQ(R.FeedEnd(), EStatus::Complete);
    EXPECT_EQ(R.GetContent(), "{\"x\":\r\n\r\n1}");
}

TEST(HttpReaderBufferedBodyTest, WithoutLengthTheBodyLimitHolds)
{
    const std::string Head = Ok + "\r\n";
    const std::string Piece(65536, 'a');
    Reader R;
    R.Feed(Head.data(), Head.size());
    std::uint64_t Fed = 0;
    // Relies on MaxBodyBytes being a multiple of 65536, so that the loop stops exactly at the
    // limit. Otherwise the last piece would pass the limit and fail inside the loop.
    for (; Fed < Reader::MaxBodyBytes; Fed += Piece.size())
        ASSERT_EQ(R.Feed(Piece.data(), Piece.size()), EStatus::NeedMore) << Fed;
    // The single byte above the limit fails the reader, and the close must not turn that failure
    // into a complete response.
    EXPECT_EQ(R.Feed("b", 1), EStatus::Failed);
    EXPECT_EQ(R.GetFailure(), EFailure::TooLarge);
    EXPECT_EQ(R.FeedEnd(), EStatus::Failed);
}

TEST(HttpReaderBufferedBodyTest, LengthTakesExactlyTheBodyAndIgnoresWhatFollows)
{
    const std::string Response = Ok + "Content-Length: 2\r\n\r\n{}HTTP/1.1 200 OK\r\n";
    Reader R;
    EXPECT_EQ(R.Feed(Response.data(), Response.size()), EStatus::Complete);
    EXPECT_EQ(R.GetContent(), "{}");
    const char More[] = "trailing";
    // The terminating NUL is left out, so 8 bytes are fed.
    EXPECT_EQ(R.Feed(More, sizeof(More) - 1), EStatus::Complete);
    EXPECT_EQ(R.GetContent(), "{}");
}

TEST(HttpReaderBufferedBodyTest, ResetForgetsAnEarlierResponse)
{
    const std::string Partial = Ok + "Content-Length: 50\r\n\r\nold";
    const std::string Next = Ok + "Content-Length: 5\r\n\r\nfresh";
    Reader R;
    EXPECT_EQ(R.Feed(Partial.data(), Partial.size()), EStatus::NeedMore);
    // Only 3 of the 50 announced bytes have arrived. Without the reset, the 43 bytes of Next would
    // count as body, giving 46, and the reader would still wait for more.
    R.Reset();
    EXPECT_EQ(R.Feed(Next.data(), Next.size()), EStatus::Complete);
    EXPECT_EQ(R.GetContent(), "fresh");
}

TEST(HttpReaderBufferedBodyTest, BodyAtTheLimitIsAccepted)
{
    const std::string Body(Reader::MaxBodyBytes, 'a');
    const std::string Head = Ok + "Content-Length: " + std::to_string(Body.size()) + "\r\n\r\n";
    Reader R;
    EXPECT_EQ(R.Feed(Head.data(), Head.size()), EStatus::NeedMore);
    // Each call passes a full 65536 bytes, so the body size must be a multiple of that to keep the
    // last read inside Body. Completion comes from the length alone, without FeedEnd.
    for (std::size_t Offset = 0; Offset < Body.size(); Offset += 65536)
        R.Feed(Body.data() + Offset, 65536);
    EXPECT_EQ(R.GetStatus(), EStatus::Complete);
    EXPECT_EQ(R.GetContent().size(), Body.size());
}
}  // namespace

namespace
{
using Stream::Http::CCommandClient;

// The expected texts fix the order of the header lines too. An empty content type or version still
// leaves its line in place, an IPv6 address gets brackets in Host, and Content-Length counts the
// body bytes, so a brace pair with a newline gives 3.
TEST(HttpRequestTest, ComposesThePostRequest)
{
    struct Case
    {
        std::string Path, Version, Address, ContentType, Body, Request;
    } Cases[] = {
        {"/myservice", "1.1", "192.168.1.20", "", "0123456789",
         "POST /myservice HTTP/1.1\r\nHost: 192.168.1.20\r\nConnection: Keep-Alive\r\nContent-Type: \r\n"
         "Content-Length: 10\r\n\r\n0123456789"},
        {"/rpc", "1.0", "127.0.0.1", "application/json", "",
         "POST /rpc HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\nContent-Type: application/json\r\n"
         "Content-Length: 0\r\n\r\n"},
        {"/rpc", "", "fe80::1", "application/json", "{}\n",
         "POST /rpc HTTP/\r\nHost: [fe80::1]\r\nConnection: Keep-Alive\r\nContent-Type: application/json\r\n"
         "Content-Length: 3\r\n\r\n{}\n"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(CCommandClient::ComposeRequest(C.Path, C.Version, C.Address, C.ContentType, C.Body), C.Request);
}
}  // namespace
