#pragma once

#include <memory>

#include "transport/DeviceDataSynchronizerInterface.h"
#include "transport/Synchronizer.h"

namespace Stream
{
// Ticks a device data object's measurement synchronisation; reports a failure once.
class CDeviceDataSynchronizer : public CSynchronizer
{
public:
    // The interface is not owned; it must outlive the ticking.
    CDeviceDataSynchronizer(const std::shared_ptr<CAsyncIo>& AsyncIo,
                            CDeviceDataSynchronizerInterface* SynchronizerInterface);

protected:
    void OnTimer(const boost::posix_time::time_duration& Elapsed) override;
    void OnError(const ErrorCode& Error) override;

private:
    CDeviceDataSynchronizerInterface* m_SynchronizerInterface;
};
}  // namespace Stream
