#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "base/Error.h"
#include "base/Logger.h"
#include "core/AvailablePaths.h"
#include "core/NtpTime.h"
#include "core/SampleRateGroup.h"
#include "core/SignalDataInterface.h"
#include "transport/AsyncIo.h"
#include "transport/CommunicationServices.h"
#include "transport/Deadline.h"
#include "transport/DeviceDataClientInterface.h"
#include "transport/DeviceDataSynchronizerInterface.h"

namespace Stream
{
class CConnectionObject;
class CDeviceDataClient;
class CDeviceDataInterface;
class CDeviceDataSynchronizer;
class CSignal;
class CSignalData;

// The data side of one device: the data stream with its meta information, the alive watchdog,
// the 20 ms synchronizer, the signal data objects by signal number and the sample-rate groups.
// Owned by its device; all handlers run on the device's I/O worker thread.
class CDeviceData : public CDeviceDataClientInterface,
                    public CDeviceDataSynchronizerInterface,
                    public CSignalDataInterface
{
public:
    // Adjustment: the device's timestamp adjustment, in place before the first block arrives.
    CDeviceData(const std::string& Host, const CCommunicationServices& Services, CDeviceDataInterface* Device,
                std::shared_ptr<CAsyncIo> AsyncIo, const NtpTime& Adjustment);
    // Host thread only: stops the synchronizer and the data client and waits for them.
    ~CDeviceData() override;

    CDeviceData(const CDeviceData&) = delete;
    CDeviceData& operator=(const CDeviceData&) = delete;

    // Connects the data stream and starts the synchronizer; called once, after the device
    // has stored this object, so that the device's callbacks can already reach it.
    void Start();

    int GetId() override;
    void ProcessMetaInfo(unsigned int SignalNumber, const char* Data, unsigned int Size) override;
    void ProcessMeasurementData(unsigned int SignalNumber, const char* Data, unsigned int Size) override;
    void OnAlive() override;
    void ReportError(EError Code) override;
    void SynchronizeMeasurementData() override;

    std::string GetStreamId() const { return m_StreamId; }
    // Peer of the data stream's last successful connection; 0.0.0.0 and 0 before one.
    std::string GetDataAddress() const;
    std::uint16_t GetDataPort() const;
    // Worker thread only (the device's InitInstance); null before the first "init".
    const CConnectionObject* GetConnectionObject() const { return m_ConnectionObject.get(); }
    const NtpTime& GetAdjustment() const { return m_Adjustment; }

    // Copies at most MaxCount paths, each cut to 127 characters and NUL-terminated, and returns
    // the number of paths; both under one lock, so the count matches what was copied.
    std::size_t CopyAvailableSignalPaths(char (*Paths)[128], std::size_t MaxCount) const;
    bool IsSignalPathAvailable(const std::string& Path) const;
    std::size_t GetAvailableSignalPathCount() const;

    // State shared with the device's state operations and the exported functions.
    void ResetFillLevels();
    std::uint32_t GetCurrFillLevel() const { return m_CurrFillLevel.load(); }
    std::uint32_t GetMaxFillLevel() const { return m_MaxFillLevel.load(); }
    std::uint32_t GetAliveCounter() const { return m_AliveCounter.load(); }
    void SetGroupsInUse(bool InUse) { m_GroupsInUse.store(InUse); }
    bool GetGroupsInUse() const { return m_GroupsInUse.load(); }
    void SetRunning(bool Running);
    bool IsRunning() const { return m_Running.load(); }
    void ResetInternalSignalId() { m_InternalSignalId = 0; }
    NtpTime GetDeviceTime() const;
    // Moves the device time on to now by the time passed since its reference; a device time
    // without a reference (neither "apiVersion" nor "time" came) is only given one.
    void AdvanceDeviceTime();

    // Latest LatestTimestamp over the groups; read by the session for its common time.
    NtpTime GetLatestGroupTimestamp() const;
    NtpTime GetGroupLatestTimestamp(std::uint64_t RateKey) const;
    // Host threads: the group alignment marks its group; once every group is marked the
    // device is told. False and nothing for a key without a group.
    bool IsGroupSynchronized(std::uint64_t RateKey) const;
    void SetGroupSynchronized(std::uint64_t RateKey);
    // Latest of key + FirstTimestamp.Fixed over the groups that have a first timestamp, as a
    // 32.32 value (one sample interval after it); 0 while none has.
    std::uint64_t GetFirstCommonTimestamp() const;

    void DeleteSignalData();

    // The time the 20 ms tick generates samples up to: just under 0.1 s before Estimate,
    // except for exactly that lead; zero where the subtraction would wrap.
    static NtpTime LeadEstimate(NtpTime Estimate);
    // Watchdog period for the announced alive interval: eight intervals and one second, truncated
    // to whole seconds; zero when that is no positive 32-bit count (the watchdog stays off).
    static std::chrono::seconds AlivePeriodFor(double AliveInterval);

private:
    // Shared with the host signals that link to the objects.
    using SignalDataMap = std::unordered_map<std::uint32_t, std::shared_ptr<CSignalData>>;
    // Rate key of signal data without a sample rate.
    static constexpr std::uint64_t kNoRate = UINT64_MAX;

    void DispatchMetaInfo(unsigned int SignalNumber, const char* Data, unsigned int Size);

    // Stream-level meta information.
    void ProcessStreamMetaInfo(const Json::Value& Message);
    void ProcessApiVersion(const Json::Value& Params);
    void ProcessInit(const Json::Value& Params);
    void ReadSupportedFeatures(const Json::Value& Supported);
    void ProcessAvailable(const Json::Value& Params);
    void ProcessUnavailable(const Json::Value& Params);
    void ProcessTime(const Json::Value& Params);
    void ProcessFill(const Json::Value& Params);

    // Per-signal meta information and registration.
    void ProcessSignalMetaInfo(unsigned int SignalNumber, const Json::Value& Message);
    void DispatchSignalMethod(unsigned int SignalNumber, const std::string& Method, const Json::Value& Params);
    void ProcessSubscribe(unsigned int SignalNumber, const Json::Value& Params);
    void ProcessSignalRate(unsigned int SignalNumber, const Json::Value& Params);
    void ProcessUnsubscribe(unsigned int SignalNumber);
    void RegisterSignalData(unsigned int SignalNumber);
    void RegisterTimestamps(unsigned int SignalNumber, const std::shared_ptr<CSignalData>& SignalData);
    CSignal* AddInternalTimestampsSignal(unsigned int SignalNumber, const CSignalData& SignalData);
    void DeregisterTimestamps(unsigned int SignalNumber, const std::shared_ptr<CSignalData>& SignalData, bool Registered);
    void FollowRateChange(const std::shared_ptr<CSignalData>& SignalData, const NtpTime& Previous);
    void PresetSignalData(CSignalData& SignalData, const CSignal& Signal) const;
    std::uint64_t GetSignalDataRateKey(const CSignalData& SignalData);
    std::shared_ptr<CSignalData> FindSignalData(unsigned int SignalNumber) const;
    void AddGroupReference(std::uint64_t RateKey);
    void ReleaseGroupReference(std::uint64_t RateKey);

    // Data blocks and sample-rate groups.
    void SynchronizeGroups();
    bool AdmitMeasurementData(std::uint32_t SignalNumber, CSignalData& SignalData);
    void CheckUngroupedProviding();
    bool CheckGroupHasData(SampleRateGroup& Group, std::uint32_t SignalNumber, CSignalData& SignalData,
                           bool Synchronize);
    bool AllMembersHaveData(std::uint64_t RateKey) const;
    NtpTime GetLatestMemberTimestamp(std::uint64_t RateKey) const;
    void SetMembersFirstTimestamp(std::uint64_t RateKey, const NtpTime& First);
    bool AllGroupsHaveFirstTimestamp() const;
    NtpTime EstimateDeviceTime() const;
    NtpTime CollectGroupTimestamps(NtpTime Estimate);
    void AlignGroupMembers(const NtpTime& Estimate);
    void GenerateAsynchronous(CSignalData& SignalData, const NtpTime& Until);

    // Alive watchdog.
    // Expiry callback, on the worker thread.
    void CheckDeadline();

    static std::int64_t SteadyNow();

    std::atomic<bool> m_GroupsInUse{false};
    const std::string m_IPAddr;
    const CCommunicationServices m_Services;
    std::string m_ApiVersion;
    std::string m_StreamId;
    // Device time and the steady-clock moment it refers to; read by host threads.
    NtpTime m_DeviceTime;
    const NtpTime m_Adjustment;
    std::int64_t m_DeviceTimeReference = 0;
    mutable std::mutex m_DeviceTimeMutex;
    // Read by host threads under the mutex.
    CAvailablePaths m_AvailablePaths;
    mutable std::mutex m_AvailablePathsMutex;
    std::atomic<std::uint32_t> m_CurrFillLevel{0};
    std::atomic<std::uint32_t> m_MaxFillLevel{0};
    std::atomic<std::uint32_t> m_AliveCounter{0};
    std::unique_ptr<CConnectionObject> m_ConnectionObject;
    CDeviceDataInterface* const m_Device;
    const std::shared_ptr<CAsyncIo> m_AsyncIo;
    const std::shared_ptr<CDeviceDataClient> m_DataClient;
    const std::shared_ptr<CDeviceDataSynchronizer> m_Synchronizer;
    CDeadline m_AliveDeadline;
    // Meaningful once m_AliveSupported is set.
    std::chrono::seconds m_AlivePeriod{0};
    int m_InternalSignalId = 0;
    SignalDataMap m_SignalDataTable;
    std::atomic<bool> m_Running{false};
    // Set when a measurement without groups has reported that its signals provide data.
    bool m_UngroupedProviding = false;
    // Inserted and erased on the worker thread only; host threads read under the mutex.
    std::unordered_map<std::uint64_t, SampleRateGroup> m_Groups;
    mutable std::mutex m_GroupsMutex;
    bool m_ConnectSupported = false;
    bool m_DisconnectSupported = false;
    bool m_TimeSupported = false;
    bool m_AliveSupported = false;
    bool m_FillSupported = false;
    std::atomic<bool> m_Stopping{false};
    // The first failure has been passed to the device; worker thread only.
    bool m_ErrorReported = false;
    Logger::SeverityLogger m_Log;
};
}  // namespace Stream
