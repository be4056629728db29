#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/Error.h"
#include "core/SignalDataLink.h"

namespace Json
{
class Value;
}

namespace Stream
{
// Which ring buffers a signal reads.
enum ERingBuffersType : std::int32_t
{
    ValuesAndTimestamps = 0,
    Values = 1,
    Timestamps = 2
};

// One signal a host (or the device data object) configured on a device. The device's signal
// table owns it; the signal data object it links to belongs to the device data object.
class CSignal
{
public:
    CSignal() = default;
    virtual ~CSignal() = default;

    CSignal(const CSignal&) = delete;
    CSignal& operator=(const CSignal&) = delete;

    std::string GetPath() const { return Reference; }
    // Rate key of SampleRateFreq with this signal's multiplier and legacy flag.
    std::uint64_t GetSampleTick() const;
    std::string GetErrorText() const;

    // The signal's object of the configuration file; a rate that is not finite is written as null.
    Json::Value ToJson() const;
    // Sets the seven keys of a signal object; raises for a value that does not convert or a
    // ring-buffers type other than 0, 1 and 2.
    void FromJson(const Json::Value& Object);

    // Sample interval of Freq as a count of 2^-32 s, or of 1/4,293,849,600 s with QelTime;
    // 0 for a rate that is not above 0, a multiplier of 0 or an interval beyond 64 bits.
    static std::uint64_t RateKey(double Freq, std::uint64_t Multiplicator, bool QelTime);
    // The dividend of RateKey before the division by Multiplicator x Freq.
    static double RateKeyNumerator(std::uint64_t Multiplicator, bool QelTime);
    // What Multiplicator whole keys fall short of Multiplicator sample intervals, in the key's
    // units; 0 for a rate that is not above 0 and where rounding leaves no positive rest.
    static std::uint64_t RateKeyRemainder(double Freq, std::uint64_t Multiplicator, bool QelTime);

    // Host's id (0 or greater) or an internal timestamps signal's (-1, -2, ...).
    std::int32_t Id = 0;
    // Signal path on the device; empty for a group's time channel.
    std::string Reference;
    std::int32_t RingBuffersType = ValuesAndTimestamps;
    // Least time span of the ring buffers in seconds; 0 for the default size. Set by host threads
    // while others save it or the worker's registration sizes the rings by it.
    std::atomic<std::uint32_t> RingBuffersMinDuration{0};
    // Group sample rate in Hz; 0.0 for a signal of its own rate.
    double SampleRateFreq = 0.0;
    bool QelTime = false;
    std::uint64_t SampleRateMultiplicator = 5;
    bool NtpTimestampUsage = false;
    bool AllowResync = false;
    // Subscribe handshake flags; changed on the worker thread under the signal table's mutex.
    bool ToSubscribe = false;
    bool Subscribed = false;
    // Shared with the device data object, which alone drops it; written on the worker thread,
    // read by host threads.
    CSignalDataLink SignalData;
    // Code of the latest failing read; read and written by host threads.
    std::atomic<std::int32_t> ErrorCode{Ok};
};
}  // namespace Stream
