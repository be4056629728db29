#pragma once

#include "base/Error.h"

namespace Stream
{
// Receiver of the data stream's blocks and events (the device data object).
class CDeviceDataClientInterface
{
public:
    virtual ~CDeviceDataClientInterface() = default;

    virtual int GetId() = 0;
    // Data points into the client's receive buffer and is valid only during the call.
    virtual void ProcessMetaInfo(unsigned int SignalNumber, const char* Data, unsigned int Size) = 0;
    virtual void ProcessMeasurementData(unsigned int SignalNumber, const char* Data, unsigned int Size) = 0;
    virtual void OnAlive() = 0;
    virtual void ReportError(EError Code) = 0;
};
}  // namespace Stream
