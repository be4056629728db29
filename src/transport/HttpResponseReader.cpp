/*
 * Parses an HTTP response incrementally as a state machine. Feed appends bytes to one buffer and
 * runs Step until a stage lacks data, the response is complete or it has failed. Each stage
 * consumes bytes by moving m_Offset forward and picks the next stage, while body bytes collect in
 * m_Content. Line-based stages share TakeLine. Once the status has left NeedMore, further input is
 * ignored until Reset.
 */
#include "transport/HttpResponseReader.h"

#include <algorithm>
#include <cctype>

namespace Stream
{
namespace Http
{
namespace
{
const char* const kBlanks = " \t";

bool IsEmptyLine(const std::string& Line)
{
    // TakeLine keeps the carriage return, so lines ending in CRLF and in a bare line feed both
    // count as empty here.
    return Line.empty() || Line == "\r";
}

std::string DropCarriageReturn(std::string Line)
{
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
    return Line;
}

std::string ValueOf(const std::string& Line, std::size_t Colon)
{
    const std::size_t Start = Line.find_first_not_of(kBlanks, Colon + 1);
    return Start == std::string::npos ? std::string() : Line.substr(Start);
}

char Lower(char Character)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(Character)));
}

// Header names and transfer codings are compared without regard to letter case.
bool EqualsIgnoringCase(const std::string& Text, const std::string& Expected)
{
    return Text.size() == Expected.size() &&
           std::equal(Text.begin(), Text.end(), Expected.begin(), [](char A, char B) { return Lower(A) == Lower(B); });
}

bool IsDigit(char Character)
{
    return std::isdigit(static_cast<unsigned char>(Character)) != 0;
}

// Leading decimal digits, counted in Digits; stops once the number exceeds Limit.
std::uint64_t ParseDecimal(const std::string& Text, std::uint64_t Limit, std::size_t& Digits)
{
    // Checking Value before each further digit keeps it from overflowing: with a limit of
    // 16777216, "99999999999" stops after eight digits at 99999999, which the caller then sees as
    // above the limit.
    std::uint64_t Value = 0;
    for (Digits = 0; Digits < Text.size() && IsDigit(Text[Digits]) && Value <= Limit; ++Digits)
        Value = Value * 10 + static_cast<std::uint64_t>(Text[Digits] - '0');
    return Value;
}

int HexValue(char Digit)
{
    if (Digit >= '0' && Digit <= '9')
        return Digit - '0';
    if (Digit >= 'a' && Digit <= 'f')
        return Digit - 'a' + 10;
    if (Digit >= 'A' && Digit <= 'F')
        return Digit - 'A' + 10;
    // -1 marks a character that is no hex digit, which ends the number in ReadChunkSize.
    return -1;
}
}  // namespace

void CHttpResponseReader::Reset()
{
    *this = CHttpResponseReader();
}

CHttpResponseReader::EStatus CHttpResponseReader::FeedEnd()
{
    // In the other stages a close changes nothing, so the caller can tell a truncated response by
    // the status still being NeedMore.
    if (m_Status == EStatus::NeedMore && m_Stage == EStage::ContentToClose)
        Complete();
    return m_Status;
}

CHttpResponseReader::EStatus CHttpResponseReader::Feed(const char* Data, std::size_t Size)
{
    if (m_Status != EStatus::NeedMore)
        return m_Status;
    // Consumed bytes are dropped before new ones are added, and the scan position moves by the
    // same amount: offset 30 and scan position 50 become 0 and 20. The position is unsigned, so it
    // is held at 0 when the offset has passed it.
    m_Response.erase(0, m_Offset);
    m_ScanFrom = m_ScanFrom > m_Offset ? m_ScanFrom - m_Offset : 0;
    m_Offset = 0;
    m_Response.append(Data, Size);
    while (m_Status == EStatus::NeedMore && Step())
    {
    }
    return m_Status;
}

// One stage of the response; false when it needs more bytes.
bool CHttpResponseReader::Step()
{
    switch (m_Stage)
    {
    case EStage::StatusLine:
        return ReadStatusLine();
    case EStage::Headers:
        return ReadHeaders();
    case EStage::Content:
        return ReadContent();
    case EStage::ContentToClose:
        return ReadContentToClose();
    case EStage::ChunkSize:
        return ReadChunkSize();
    case EStage::ChunkData:
        return ReadChunkData();
    case EStage::Trailers:
        return ReadTrailers();
    case EStage::Done:
        break;
    }
    return false;
}

// Takes the next line up to its line feed; the line feed is dropped, a carriage return kept.
bool CHttpResponseReader::TakeLine(std::string& Line)
{
    const std::size_t End = m_Response.find('\n', std::max(m_ScanFrom, m_Offset));
    // The same limit whether the line feed has come or not, so that no split changes the outcome.
    if ((End == std::string::npos ? m_Response.size() : End) - m_Offset > MaxHeaderBytes)
        return Fail(EFailure::TooLarge, "HTTP line too long");
    if (End == std::string::npos)
    {
        // The bytes so far hold no line feed, so the next call searches only what is added after
        // them.
        m_ScanFrom = m_Response.size();
        return false;
    }
    Line.assign(m_Response, m_Offset, End - m_Offset);
    m_Offset = End + 1;
    m_ScanFrom = m_Offset;
    return true;
}

bool CHttpResponseReader::ReadStatusLine()
{
    std::string Line;
    if (!TakeLine(Line))
        return false;
    // Any status is accepted: the body of an error response is delivered too.
    m_HeaderBytes = Line.size() + 1;
    m_Stage = EStage::Headers;
    return true;
}

bool CHttpResponseReader::ReadHeaders()
{
    std::string Line;
    if (!TakeLine(Line))
        return false;
    // The sum began with the status line, so one limit covers it and all headers. The 1 stands for
    // the line feed that TakeLine dropped.
    m_HeaderBytes += Line.size() + 1;
    if (m_HeaderBytes > MaxHeaderBytes)
        return Fail(EFailure::TooLarge, "HTTP header section too large");
    if (IsEmptyLine(Line))
        EndHeaders();
    else
        ReadHeader(Line);
    // ReadHeader returns nothing, so a bad Content-Length shows only in the status; returning true
    // regardless would keep Step going after a failure.
    return m_Status == EStatus::NeedMore;
}

void CHttpResponseReader::ReadHeader(const std::string& Line)
{
    const std::size_t Colon = Line.find(':');
    const std::string Name = Line.substr(0, Colon);
    // A line without a colon is skipped and does not fail the response.
    if (Colon == std::string::npos)
        return;
    if (EqualsIgnoringCase(Name, "Content-Length"))
        ReadContentLength(ValueOf(Line, Colon));
    else if (EqualsIgnoringCase(Name, "Transfer-Encoding"))
    {
        // The carriage return must go first, or "chunked\r" would not match "chunked" in
        // EndHeaders.
        const std::string Value = DropCarriageReturn(ValueOf(Line, Colon));
        m_TransferCoding = Value.substr(0, Value.find_first_of(kBlanks));
    }
}

void CHttpResponseReader::ReadContentLength(const std::string& Value)
{
    std::size_t Digits = 0;
    m_BodyLength = ParseDecimal(Value, MaxBodyBytes, Digits);
    m_HasLength = true;
    // Without this check a value such as "abc" would pass as length 0 and complete the response
    // with an empty body.
    if (Digits == 0)
        Fail(EFailure::Malformed, "HTTP Content-Length without a number");
    else if (m_BodyLength > MaxBodyBytes)
        Fail(EFailure::TooLarge, "HTTP body too large");
}

void CHttpResponseReader::EndHeaders()
{
    // Chunked coding takes precedence over a Content-Length, as HTTP requires. The choice waits
    // for the empty line because the two headers may come in either order.
    if (EqualsIgnoringCase(m_TransferCoding, "chunked"))
        m_Stage = EStage::ChunkSize;
    else if (m_HasLength)
        m_Stage = EStage::Content;
    else
        m_Stage = EStage::ContentToClose;
}

// Takes the body bytes as they are, up to the length.
bool CHttpResponseReader::ReadContent()
{
    // With a length of 10 and 4 bytes at hand, 4 are taken and 6 remain for later feeds. A length
    // of 0 completes at once, without waiting for another byte.
    const std::size_t Length = static_cast<std::size_t>(std::min<std::uint64_t>(Available(), m_BodyLength));
    m_Content.append(m_Response, m_Offset, Length);
    m_Offset += Length;
    m_BodyLength -= Length;
    if (m_BodyLength == 0)
        Complete();
    return false;
}

// Takes every byte as it is; only the close of the connection ends the body (FeedEnd).
bool CHttpResponseReader::ReadContentToClose()
{
    // Tested before appending, so the stored body never exceeds the limit.
    if (m_Content.size() + Available() > MaxBodyBytes)
        return Fail(EFailure::TooLarge, "HTTP body too large");
    m_Content.append(m_Response, m_Offset, Available());
    m_Offset = m_Response.size();
    return false;
}

bool CHttpResponseReader::ReadChunkSize()
{
    std::string Line;
    if (!TakeLine(Line))
        return false;
    // Reads the leading hex digits and ignores the rest of the line, such as an extension or the
    // carriage return: "1A;x=y" gives 1 * 16 + 10 = 26. The limit is tested after every digit, so
    // a long run of digits cannot overflow Size.
    std::uint64_t Size = 0;
    std::size_t Digits = 0;
    for (; Digits < Line.size() && HexValue(Line[Digits]) >= 0; ++Digits)
    {
        Size = Size * 16 + static_cast<std::uint64_t>(HexValue(Line[Digits]));
        if (Size > MaxBodyBytes)
            return Fail(EFailure::TooLarge, "HTTP chunk too large");
    }
    if (Digits == 0)
        return Fail(EFailure::Malformed, "HTTP chunk size missing");
    // The loop above limits the single chunk; this limits the sum of all chunks.
    if (m_Content.size() + Size > MaxBodyBytes)
        return Fail(EFailure::TooLarge, "HTTP body too large");
    m_ChunkSize = Size;
    // The counter is used again for the trailer section, which gets the full limit to itself.
    m_HeaderBytes = 0;
    m_Stage = Size == 0 ? EStage::Trailers : EStage::ChunkData;
    return true;
}

bool CHttpResponseReader::ReadChunkData()
{
    // A chunk is taken only whole and with its closing CRLF: a size of 26 waits for 28 bytes.
    // Until then nothing is consumed, so the next feed simply tries again.
    if (Available() < m_ChunkSize + 2)
        return false;
    const std::size_t Size = static_cast<std::size_t>(m_ChunkSize);
    if (m_Response.compare(m_Offset + Size, 2, "\r\n") != 0)
        return Fail(EFailure::Malformed, "HTTP chunk data not followed by CRLF");
    m_Content.append(m_Response, m_Offset, Size);
    m_Offset += Size + 2;
    m_ScanFrom = m_Offset;
    m_Stage = EStage::ChunkSize;
    return true;
}

bool CHttpResponseReader::ReadTrailers()
{
    std::string Line;
    if (!TakeLine(Line))
        return false;
    m_HeaderBytes += Line.size() + 1;
    if (m_HeaderBytes > MaxHeaderBytes)
        return Fail(EFailure::TooLarge, "HTTP trailer section too large");
    // Trailer lines are counted but their contents are dropped; the empty line ends the response.
    if (IsEmptyLine(Line))
    {
        Complete();
        return false;
    }
    return true;
}

void CHttpResponseReader::Complete()
{
    m_Stage = EStage::Done;
    m_Status = EStatus::Complete;
}

// Always returns false, so a stage can return the result directly and thereby end the loop in
// Feed.
bool CHttpResponseReader::Fail(EFailure Failure, const std::string& Text)
{
    m_Status = EStatus::Failed;
    m_Failure = Failure;
    m_FailureText = Text;
    return false;
}
}  // namespace Http
}  // namespace Stream
