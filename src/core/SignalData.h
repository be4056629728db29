#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "base/Error.h"
#include "base/Logger.h"
#include "core/GridStepper.h"
#include "core/NtpTime.h"
#include "core/RingBuffer.h"
#include "core/SignalDataInterface.h"
#include "core/ValueCodec.h"

namespace Stream
{
// Record layout of a signal's measurement blocks ("pattern" of the "data" message).
enum class EDataPattern : std::int32_t
{
    None = 0,
    V = 1,
    TV = 2,
    TB = 3
};

// Type of a record's time field.
enum class ETimeType : std::int32_t
{
    None = 0,
    Ntp = 1
};

// The data side of one signal number of a device's stream: its meta information, the decoding
// and timestamping state, and the ring buffers the host reads. Owned by the device data object;
// the host's signals refer to it without owning it.
class CSignalData
{
public:
    CSignalData(const std::string& Path, CSignalDataInterface* DataInterface);
    virtual ~CSignalData();

    CSignalData(const CSignalData&) = delete;
    CSignalData& operator=(const CSignalData&) = delete;

    std::string GetPath() const { return m_Path; }
    std::string GetUnit() const;
    // Measured sample rate in Hz; 0.0 without a known rate.
    double GetSampleRate() const;

    // Per-signal meta information; each throws on bad content.
    void ProcessTimeMetaInfo(const Json::Value& Params);
    void ProcessSignalRateMetaInfo(const Json::Value& Params);
    void ProcessDataMetaInfo(const Json::Value& Params);
    void ProcessUnitMetaInfo(const Json::Value& Params);

    // Elements for a ring holding at least MinDuration seconds (0: the default span).
    std::uint32_t GetRingBufferSize(std::uint32_t MinDuration) const;
    void CreateValuesRingBuffer(std::uint32_t MinDuration);
    void CreateTimestampsRingBuffer(std::uint32_t MinDuration);
    void DeleteValuesRingBuffer();
    void DeleteTimestampsRingBuffer();

    // One measurement data block.
    void ProcessMeasurements(const char* Data, std::uint32_t Size);
    // One asynchronous value, held until the next grid sample after Time.
    void SynchronizeAsynchronous(const NtpTime& Time, std::uint64_t Raw);
    // Count grid samples holding the current value.
    void GenerateMissingMeasurements(std::uint32_t Steps);
    // Grid samples from LastTimestamp on up to Until (later than it), at most UINT32_MAX.
    std::uint32_t CountGridSteps(const NtpTime& Until);
    // Holds the initial value once, encoded for the value type.
    void InitCurrentValue();
    // Re-encodes a raw value of type From for the current value type.
    std::uint64_t ConvertValue(EValueType From, std::uint64_t Raw) const;

    // Host reads; each takes the mutex.
    std::uint32_t GetValuesFillLevel() const;
    std::uint32_t GetTimestampsFillLevel() const;
    std::int32_t GetValuesPos() const;
    std::int32_t GetTimestampsPos() const;
    EError ReadValues(double* Buffer, std::uint32_t Number, bool Partial, std::uint32_t& Read, std::uint32_t Skip);
    EError ReadTimestamps(double* Buffer, std::uint32_t Number, bool Partial, std::uint32_t& Read, std::uint32_t Skip);
    EError ReadTimestampsNtp(std::uint64_t* Buffer, std::uint32_t Number, std::uint32_t& Read);
    void SkipValues(std::uint32_t Number);
    void SkipTimestamps(std::uint32_t Number);
    void UnreadValues(std::uint32_t Number);
    void UnreadTimestamps(std::uint32_t Number);
    void ResetValues();
    void ResetTimestamps();
    // Unread timestamps before the one nearest to Time; -1 when none is at or after it.
    std::int32_t FindTimestamp(double Time) const;
    std::int32_t FindTimestampNtp(std::uint64_t Time) const;

    EValueType GetValueType() const { return m_ValueType; }

    // Preset at "subscribe" and shared with the device data object's group handling; all of it
    // is touched on the device's worker thread only, except HasData.
    bool GroupsInUse = false;
    bool QelTime = false;
    bool NtpTimestampUsage = false;
    bool AllowResync = false;
    bool RateFromStream = false;
    NtpTime SampleTick;
    NtpTime StartTime;
    std::uint64_t Samples = 1;
    NtpTime Remainder;
    bool RateSet = false;
    NtpTime Adjustment;
    std::uint64_t Count = 0;
    // Write gate; the host's fill levels read it.
    std::atomic<bool> HasData{false};
    NtpTime FirstTimestamp;
    NtpTime LastTimestamp;

private:
    // Act(ring) on each timestamps ring there is; the caller holds the signal data mutex.
    template <typename Action>
    void ForEachTimestampRing(Action&& Act);
    template <typename T>
    EError CopyOut(const std::unique_ptr<CRingBuffer<T>>& Ring, T* Buffer, std::uint32_t Number, bool Partial,
                   std::uint32_t Skip, std::uint32_t& Read);
    void WaitForClaims(std::unique_lock<std::mutex>& Lock, std::uint32_t Count);
    std::unique_lock<std::mutex> LockForMoveBack();
    template <typename Ring>
    void TakeUnclaimed(std::unique_ptr<Ring>& Owned, std::unique_ptr<Ring>& Out);
    void ProcessSynchronous(const char* Data, std::uint32_t Size);
    void ProcessAsynchronous(const char* Data, std::uint32_t Size);
    void ProcessCanRaw(const char* Data, std::uint32_t Size);
    void DecodeBlock(const char* Data, std::uint32_t Records);
    template <typename Stamp>
    bool DecodeIntoRings(const char* Data, std::uint32_t Records,
                         const std::unique_ptr<CRingBuffer<Stamp>>& TimestampsBuffer);
    template <typename Stamp>
    void DecodeIntoSpans(const char* Data, std::uint32_t Records, const CRingBuffer<double>::SWriteSpans& Values,
                         const typename CRingBuffer<Stamp>::SWriteSpans& Stamps);
    template <typename Stamp>
    bool IsFirstRecordWritten(const char* Data);
    NtpTime NextGridTimestamp();
    template <typename Stamp>
    void DecodeTimestamps(const char* Data, std::uint32_t Records, Stamp* Out);
    void DecodeThroughScratch(const char* Data, std::uint32_t Records);
    void SkipBlock(const char* Data, std::uint32_t Records);
    void SynchronizeTimestampedValues(const char* Data, std::uint32_t Records);
    template <typename Stamp>
    void GridTimestamps(std::uint32_t Records, Stamp* Out);
    CGridStepper& TakeUpGrid();
    void KeepGridPosition();
    template <typename Stamp>
    void RecordTimestamps(const char* Data, std::uint32_t Records, Stamp* Out);
    void AdvanceGrid(std::uint64_t Steps);
    NtpTime RecordTimestamp(const char* Data) const;
    void WriteScratch(std::uint32_t Records);
    void WriteMeasurements(const double* Values, const double* Timestamps, std::uint32_t Records);
    void WriteMeasurementsNtp(const double* Values, const std::uint64_t* Timestamps, std::uint32_t Records);
    template <typename Stamp>
    void WriteFromFirstTimestamp(const double* Values, const Stamp* Timestamps, std::uint32_t Records, Stamp First,
                                 CRingBuffer<Stamp>* TimestampsBuffer);
    bool CanWrite() const;
    std::uint32_t GetRecordCount(std::uint32_t Size);
    void Warn(bool& Warned, const std::string& Text);

    void ReadValueType(const Json::Value& Params);
    void ReadTimeField(const Json::Value& Params);
    template <typename Ring>
    std::unique_ptr<Ring> CreateRing(std::uint32_t MinDuration, const char* Operation, const char* What);
    void AllocateScratch();
    void LogError(const std::string& Text);

    CSignalDataInterface* m_DataInterface;
    const std::string m_Path;
    bool m_BigEndian = false;
    EDataPattern m_Pattern = EDataPattern::None;
    EValueType m_ValueType = EValueType::None;
    std::uint64_t m_ValueSize = 0;
    ETimeType m_TimeType = ETimeType::None;
    std::uint64_t m_TimeSize = 0;
    std::uint64_t m_RecordSize = 0;
    std::uint64_t m_HeaderSize = 0;
    double m_InitialValue = 3e20;
    std::string m_Unit;
    bool m_StartSet = false;
    std::uint64_t m_CurrentValue = 0;
    bool m_CurrentValueSet = false;
    std::uint64_t m_PendingValue = 0;
    bool m_PendingValueSet = false;
    std::unique_ptr<CRingBuffer<double>> m_ValuesBuffer;
    std::unique_ptr<CRingBuffer<double>> m_TimestampsBuffer;
    std::unique_ptr<CRingBuffer<std::uint64_t>> m_NtpTimestampsBuffer;
    // Per-block decode arrays, kept so that the block path does not allocate; made with the
    // first ring, since nothing is written before one exists.
    std::vector<double> m_ValueScratch;
    std::vector<double> m_SecondsScratch;
    std::vector<std::uint64_t> m_NtpScratch;
    // Steps the grid from Count and LastTimestamp; keeps its error term while they stay as it left them.
    CGridStepper m_Grid;
    // One WARN record per kind of unusable block until the next "data" message.
    bool m_WarnedLayout = false;
    bool m_WarnedTimeField = false;
    bool m_WarnedBlockTime = false;
    bool m_WarnedCanFrame = false;
    bool m_WarnedJump = false;
    // Guards the rings (pointers, contents, positions), the unit and the rate fields that the
    // host's queries read.
    mutable std::mutex m_Mutex;
    // A block is being decoded into the rings' write spans without the mutex.
    bool m_Writing = false;
    // Signalled when a host's copy out of a ring, or a block decoded without the mutex, is done.
    std::condition_variable m_RingsReleased;
    Logger::SeverityLogger m_Log;
};
}  // namespace Stream
