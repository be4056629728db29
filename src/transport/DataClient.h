#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "transport/BlockFramer.h"
#include "transport/Client.h"

namespace Stream
{
// TCP client that receives the data stream and cuts it into blocks.
class CDataClient : public CClient
{
public:
    static constexpr std::size_t ReceiveBufferCapacity = CBlockFramer::ReceiveBufferCapacity;

    explicit CDataClient(const std::shared_ptr<CAsyncIo>& AsyncIo);

protected:
    void OnConnect() override;
    // Once per successful receive completion, before its blocks are cut.
    virtual void OnReceive() = 0;
    // Once per complete block; the block fields are valid only during the call.
    virtual void OnReceiveBlock() = 0;

    std::uint32_t m_SignalNumber = 0;
    std::uint32_t m_BlockType = 0;
    std::uint32_t m_BlockSize = 0;
    const char* m_BlockData = nullptr;

private:
    void StartReceive();
    void HandleRead(const ErrorCode& Error, std::size_t Received);
    void DeliverBlock(const StreamBlockHeader& Header, const char* Data);

    std::uint64_t m_Pending = 0;
    // Kept across receives: an incomplete block waits at the start for its remaining bytes.
    std::array<char, ReceiveBufferCapacity> m_Buffer{};
};
}  // namespace Stream
