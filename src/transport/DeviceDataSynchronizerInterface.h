#pragma once

#include "base/Error.h"

namespace Stream
{
// Receiver of the periodic synchronisation ticks (the device data object).
class CDeviceDataSynchronizerInterface
{
public:
    virtual ~CDeviceDataSynchronizerInterface() = default;

    virtual int GetId() = 0;
    virtual void SynchronizeMeasurementData() = 0;
    virtual void ReportError(EError Code) = 0;
};
}  // namespace Stream
