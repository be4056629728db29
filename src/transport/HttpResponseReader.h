#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Stream
{
namespace Http
{
// Reads one HTTP response from bytes in any split: status line, header lines (names in any
// letter case), and a body in chunked transfer coding, of exactly Content-Length bytes, or,
// without either, of every byte up to the close of the connection.
class CHttpResponseReader
{
public:
    static constexpr std::size_t MaxHeaderBytes = 64 * 1024;
    static constexpr std::uint64_t MaxBodyBytes = 16 * 1024 * 1024;

    enum class EStatus
    {
        NeedMore,
        Complete,
        Failed
    };

    enum class EFailure
    {
        None,
        Malformed,
        TooLarge
    };

    // Forgets everything received; the next byte starts a new response.
    void Reset();
    // Takes the next received bytes and reads as far as they go.
    EStatus Feed(const char* Data, std::size_t Size);
    // The peer closed the connection: ends a body that runs to the close. A response cut short
    // otherwise stays NeedMore.
    EStatus FeedEnd();

    EStatus GetStatus() const { return m_Status; }
    EFailure GetFailure() const { return m_Failure; }
    const std::string& GetFailureText() const { return m_FailureText; }
    // The body; complete once the status is Complete.
    const std::string& GetContent() const { return m_Content; }

private:
    enum class EStage
    {
        StatusLine,
        Headers,
        Content,
        ContentToClose,
        ChunkSize,
        ChunkData,
        Trailers,
        Done
    };

    bool Step();
    bool TakeLine(std::string& Line);
    bool ReadStatusLine();
    bool ReadHeaders();
    void ReadHeader(const std::string& Line);
    void ReadContentLength(const std::string& Value);
    void EndHeaders();
    bool ReadContent();
    bool ReadContentToClose();
    bool ReadChunkSize();
    bool ReadChunkData();
    bool ReadTrailers();
    void Complete();
    bool Fail(EFailure Failure, const std::string& Text);
    std::size_t Available() const { return m_Response.size() - m_Offset; }

    EStatus m_Status = EStatus::NeedMore;
    EFailure m_Failure = EFailure::None;
    std::string m_FailureText;
    EStage m_Stage = EStage::StatusLine;
    // Received bytes; those before m_Offset are consumed.
    std::string m_Response;
    std::size_t m_Offset = 0;
    // Where the search for the next line feed goes on.
    std::size_t m_ScanFrom = 0;
    std::size_t m_HeaderBytes = 0;
    bool m_HasLength = false;
    // Body bytes still to come after a Content-Length.
    std::uint64_t m_BodyLength = 0;
    std::string m_TransferCoding;
    std::uint64_t m_ChunkSize = 0;
    std::string m_Content;
};
}  // namespace Http
}  // namespace Stream
