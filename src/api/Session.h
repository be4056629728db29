#pragma once

#include <cstdint>

#include "api/Error.h"
#include "api/Logger.h"

namespace Stream
{
// A group of devices under one session id, with the options its devices and signals copy.
class CSession
{
public:
    explicit CSession(int Id);
    ~CSession();

    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    int GetId() const { return m_Id; }

    // Waits until no device is busy (at most 500 polls of 10 ms), then 100 ms more.
    void WaitDevicesIdle();

    // Options; the setters of the exported interface write them directly.
    bool UseDataRateGroups = false;
    bool SynchronizeAsynchronous = false;
    bool LegacyDataRateCalculation = false;
    std::uint64_t SampleRateMultiplicator = 5;
    bool NtpTimestampUsage = false;
    bool AllowResync = false;
    std::uint32_t TimestampAdjustment = 0;

private:
    bool AllDevicesIdle() const;

    int m_Id;
    Logger::SeverityLogger m_Log;
};
}  // namespace Stream
