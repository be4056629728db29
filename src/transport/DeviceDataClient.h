#pragma once

#include <memory>

#include "transport/DataClient.h"
#include "transport/DeviceDataClientInterface.h"

namespace Stream
{
// Data-stream client of a device data object: hands blocks to its interface,
// reports every tenth receive as a sign of life and a broken stream once.
class CDeviceDataClient : public CDataClient
{
public:
    static constexpr int ReceivesPerAlive = 10;

    // The interface is not owned; it must outlive the client's connection.
    CDeviceDataClient(const std::shared_ptr<CAsyncIo>& AsyncIo, CDeviceDataClientInterface* ClientInterface);

protected:
    void OnConnect() override;
    void OnTimer(const boost::posix_time::time_duration& Elapsed) override;
    void OnError(const ErrorCode& Error) override;
    void OnReceive() override;
    void OnReceiveBlock() override;

private:
    CDeviceDataClientInterface* m_ClientInterface;
    int m_ReceiveCount = 0;
};
}  // namespace Stream
