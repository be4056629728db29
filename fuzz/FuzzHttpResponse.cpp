// Feeds arbitrary bytes, in pieces chosen by the input, to the HTTP response reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transport/HttpResponseReader.h"

namespace
{
using Reader = Stream::Http::CHttpResponseReader;

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 1)
        return 0;
    // The first byte chooses the piece size; the rest is the response.
    const std::size_t Piece = 1 + Data[0];
    const char* Bytes = reinterpret_cast<const char*>(Data + 1);
    Size -= 1;

    Reader R;
    Reader::EStatus Status = Reader::EStatus::NeedMore;
    for (std::size_t Offset = 0; Offset < Size; Offset += Piece)
    {
        const Reader::EStatus Previous = Status;
        Status = R.Feed(Bytes + Offset, std::min(Piece, Size - Offset));
        // A finished response stays finished.
        Check(Previous == Reader::EStatus::NeedMore || Status == Previous);
    }
    // The close completes at most a body that runs to it; it fails nothing.
    const Reader::EStatus BeforeClose = Status;
    Status = R.FeedEnd();
    Check(Status == BeforeClose || (BeforeClose == Reader::EStatus::NeedMore && Status == Reader::EStatus::Complete));
    Check(R.GetContent().size() <= Reader::MaxBodyBytes);
    Check((Status == Reader::EStatus::Failed) == (R.GetFailure() != Reader::EFailure::None));

    // The same bytes in one piece give the same response.
    Reader Whole;
    Whole.Feed(Bytes, Size);
    Check(Whole.FeedEnd() == Status);
    Check(Whole.GetFailure() == R.GetFailure());
    Check(Status != Reader::EStatus::Complete || Whole.GetContent() == R.GetContent());
    return 0;
}
