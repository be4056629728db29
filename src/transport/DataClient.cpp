#include "transport/DataClient.h"

namespace Stream
{
CDataClient::CDataClient(const std::shared_ptr<CAsyncIo>& AsyncIo) : CClient(AsyncIo)
{
}

void CDataClient::OnConnect()
{
    m_Pending = 0;
    StartReceive();
}

void CDataClient::StartReceive()
{
    GetSocket().async_read_some(boost::asio::buffer(m_Buffer.data() + m_Pending, ReceiveBufferCapacity - m_Pending),
                                [Self = SharedFrom<CDataClient>()](const ErrorCode& Error, std::size_t Received) {
                                    Self->HandleRead(Error, Received);
                                });
}

void CDataClient::HandleRead(const ErrorCode& Error, std::size_t Received)
{
    if (HasFailed(Error))
    {
        HandleError(Error);
        return;
    }
    OnReceive();
    const CBlockFramer::Result Outcome =
        CBlockFramer::Cut(m_Buffer.data(), m_Pending + Received,
                          [this](const StreamBlockHeader& Header, const char* Data) { DeliverBlock(Header, Data); });
    m_Pending = Outcome.Pending;
    if (Outcome.TooBig)
    {
        // Such a block never fits: stop receiving instead of filling the buffer.
        HandleError(CBlockFramer::BlockTooBigError());
        return;
    }
    StartReceive();
}

void CDataClient::DeliverBlock(const StreamBlockHeader& Header, const char* Data)
{
    m_SignalNumber = Header.SignalNumber;
    m_BlockType = Header.BlockType;
    m_BlockSize = Header.BlockSize;
    m_BlockData = Data;
    OnReceiveBlock();
    m_BlockData = nullptr;
}
}  // namespace Stream
