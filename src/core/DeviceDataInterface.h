#pragma once

#include <cstdint>
#include <string>

#include "base/Error.h"

namespace Stream
{
class CSignal;
class CDeviceInterface;

// The device as its device data object and the exported functions see it.
class CDeviceDataInterface
{
public:
    virtual ~CDeviceDataInterface() = default;

    virtual int GetId() = 0;
    // Takes the signal on success; on failure the signal stays the caller's.
    virtual EError AddSignal(CSignal* Signal) = 0;
    // Deletes the signal passed in when its id is in the table.
    virtual EError RemoveSignal(CSignal* Signal) = 0;
    virtual CSignal* FindSignalByPath(const std::string& Path) = 0;
    virtual CSignal* FindTimestampSignal(std::uint64_t RateKey) = 0;
    virtual bool AllSignalDataRegistered() = 0;
    virtual bool AllSignalDataDeregistered() = 0;
    virtual void OnGroupsSynchronized() = 0;
    virtual void OnGroupsProvidingData() = 0;
    virtual void OnSignalDataRegistered() = 0;
    virtual void OnSignalDataDeregistered() = 0;
    virtual void OnStreamInit() = 0;
    virtual void ReportError(EError Code) = 0;
    virtual CDeviceInterface* GetSession() = 0;
};
}  // namespace Stream
