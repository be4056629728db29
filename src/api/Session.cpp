/*
 * Keeps a session's devices in a map by id and runs session-wide work over them: connecting,
 * starting, stopping, waiting for idle and finding a common time. Most of it goes through
 * ForEachDevice, which holds m_DevicesMutex shared during the visits, so a visitor must not add or
 * remove devices of the same session. Devices leave the map under the exclusive lock but are
 * released after it. The session's common times cover only triggered devices with signals, and
 * IsGroupReady uses them to decide when a group may be aligned.
 */
#include "api/Session.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <boost/thread/thread.hpp>

#include "core/DeviceData.h"

namespace Stream
{
namespace
{
// With kIdlePollMs this bounds the polling sleeps to about 5 s (500 x 10 ms); kSettleMs is added
// in every case.
constexpr int kIdlePolls = 500;
constexpr int kIdlePollMs = 10;
constexpr int kSettleMs = 100;

// Error counts as idle, so a failed device does not make WaitDevicesIdle use up its polls.
bool IsIdle(std::int32_t State)
{
    return State == Idle || State == Initialized || State == Error;
}

bool IsMeasuring(std::int32_t State)
{
    return State == Running || State == Providing || State == Synchronized;
}

// Running is measuring but not yet providing, so it passes IsMeasuring and fails here.
bool IsProviding(std::int32_t State)
{
    return State == Providing || State == Synchronized;
}
}  // namespace

CSession::CSession(int Id) : m_Id(Id)
{
}

CSession::~CSession()
{
    for (;;)
    {
        // Declared outside the locked block: each round moves one device out under the lock and
        // releases it after the unlock. Its handlers may still need the mutex to read the common
        // time, and waiting for them with the lock held would deadlock.
        std::shared_ptr<CDevice> Device;
        {
            std::unique_lock<std::shared_mutex> Lock(m_DevicesMutex);
            if (m_Devices.empty())
                break;
            Device = std::move(m_Devices.begin()->second);
            m_Devices.erase(m_Devices.begin());
        }
    }
}

EError CSession::AddDevice(std::shared_ptr<CDevice> Device)
{
    std::unique_lock<std::shared_mutex> Lock(m_DevicesMutex);
    // Read before the move below, which leaves Device empty.
    const int Id = Device->GetId();
    if (m_Devices.count(Id) != 0)
        return DeviceAlreadyExisting;
    m_Devices.emplace(Id, std::move(Device));
    return Ok;
}

EError CSession::ConnectDevice(int DevId, const std::string& IPAddr, const CCommunicationServices& Services,
                               std::shared_ptr<CAsyncIo> AsyncIo, CDevice::Timeout Limit)
{
    // One copy of the options, so the four settings used here belong together even if a setter
    // runs meanwhile.
    const SessionOptions Taken = Options.Get();
    auto Device = std::make_shared<CDevice>(DevId, Taken.UseDataRateGroups, Taken.LegacyDataRateCalculation, IPAddr,
                                            Services, this, std::move(AsyncIo));
    Device->SetSampleRateMultiplicator(Taken.SampleRateMultiplicator);
    Device->SetTimestampAdjustment(Taken.TimestampAdjustment);
    // Added before connecting, so a duplicate id is turned away without a connection being opened.
    const EError Added = AddDevice(Device);
    if (Added != Ok)
        return Added;
    // Must precede Connect for the limit to be in place when the attempt begins.
    Device->SetConnectTimeout(Limit);
    Device->Connect();
    return Ok;
}

EError CSession::RemoveDevice(CDevice* Device)
{
    // Outlives the lock below, so a device whose last reference this is gets deleted with the
    // mutex free.
    std::shared_ptr<CDevice> Removed;
    {
        std::unique_lock<std::shared_mutex> Lock(m_DevicesMutex);
        const auto Found = m_Devices.find(Device->GetId());
        if (Found == m_Devices.end())
            return DeviceNotFound;
        Removed = std::move(Found->second);
        m_Devices.erase(Found);
    }
    return Ok;
}

std::shared_ptr<CDevice> CSession::FindDevice(int DevId) const
{
    std::shared_lock<std::shared_mutex> Lock(m_DevicesMutex);
    const auto Found = m_Devices.find(DevId);
    // The copy shares ownership, so the device stays valid for the caller even if it is removed
    // from the session meanwhile.
    return Found == m_Devices.end() ? nullptr : Found->second;
}

std::size_t CSession::GetDeviceCount() const
{
    std::shared_lock<std::shared_mutex> Lock(m_DevicesMutex);
    return m_Devices.size();
}

void CSession::ForEachDevice(const std::function<void(CDevice&)>& Visit) const
{
    std::shared_lock<std::shared_mutex> Lock(m_DevicesMutex);
    for (const auto& Entry : m_Devices)
        Visit(*Entry.second);
}

void CSession::SetConnectTimeout(CDevice::Timeout Limit)
{
    ForEachDevice([Limit](CDevice& Device) { Device.SetConnectTimeout(Limit); });
}

void CSession::SetStartTimeout(CDevice::Timeout Limit)
{
    ForEachDevice([Limit](CDevice& Device) { Device.SetStartTimeout(Limit); });
}

EError CSession::ConnectDevices()
{
    // A device holds at most one data object: one that is connected already is left as it is.
    ForEachDevice([](CDevice& Device) {
        if (Device.GetDataObject() == nullptr)
            Device.Connect();
    });
    return Ok;
}

EError CSession::StartDevices()
{
    ForEachDevice([](CDevice& Device) {
        if (Device.HasSignals() && Device.GetState() == Initialized)
            Device.ConnectForStart();
    });
    return Ok;
}

EError CSession::StopDevices()
{
    ForEachDevice([](CDevice& Device) {
        if (Device.HasSignals() && IsMeasuring(Device.GetState()))
            Device.ConnectForStop();
    });
    return Ok;
}

void CSession::WaitDevicesIdle()
{
    // The test comes before the sleep: with all devices idle, or none present, only the settling
    // time is spent. Running out of polls is not reported.
    for (int Poll = 0; Poll < kIdlePolls && !AllDevicesIdle(); ++Poll)
        boost::this_thread::sleep_for(boost::chrono::milliseconds(kIdlePollMs));
    boost::this_thread::sleep_for(boost::chrono::milliseconds(kSettleMs));
}

bool CSession::AllDevicesIdle() const
{
    // This local hides the state constant of the same name. It starts true, so a session without
    // devices is idle; after the first busy device no further state is read.
    bool Idle = true;
    ForEachDevice([&Idle](CDevice& Device) { Idle = Idle && IsIdle(Device.GetState()); });
    return Idle;
}

NtpTime CSession::GetCommonTime()
{
    return LatestOverTriggered([](const CDeviceData& Data) { return Data.GetLatestGroupTimestamp(); });
}

NtpTime CSession::GetCommonGroupTime(std::uint64_t RateKey)
{
    return LatestOverTriggered([RateKey](const CDeviceData& Data) { return Data.GetGroupLatestTimestamp(RateKey); });
}

NtpTime CSession::LatestOverTriggered(const std::function<NtpTime(const CDeviceData&)>& Time) const
{
    NtpTime Latest;
    ForEachDevice([&](CDevice& Device) {
        if (!Device.IsTriggered() || !Device.HasSignals())
            return;
        Device.ReadDataObject([&](const CDeviceData& Data) {
            const NtpTime Candidate = Time(Data);
            if (Candidate > Latest)
                Latest = Candidate;
        });
    });
    return Latest;
}

bool CSession::AllTriggeredDevicesProviding() const
{
    bool Providing = true;
    ForEachDevice([&Providing](CDevice& Device) {
        if (!Providing || !Device.IsTriggered() || !Device.HasSignals())
            return;
        const std::int32_t State = Device.GetState();
        // Error passes, so one failed device does not hold back the rest. With one device
        // Synchronized and another Running with group rates the result is false; it turns true
        // when the second reaches Providing.
        Providing = IsProviding(State) || State == Error || (State == Running && Device.HasNoGroupRates());
    });
    return Providing;
}

double CSession::GetFirstCommonTimestamp() const
{
    return NtpTime{GetFirstCommonTimestampNtp(), 0}.ToSeconds();
}

std::uint64_t CSession::GetFirstCommonTimestampNtp() const
{
    std::uint64_t Latest = 0;
    ForEachDevice([&Latest](CDevice& Device) {
        if (Device.IsTriggered() && Device.HasSignals())
            Latest = std::max(Latest, Device.GetFirstCommonTimestampNtp());
    });
    return Latest;
}

std::uint64_t CSession::GetDeviceFirstCommonTimestampNtp(const CDevice& Device) const
{
    // Triggered devices share one start: with own timestamps of 100 and 120, both get 120 once all
    // provide, and 0 before.
    if (Device.IsTriggered())
        return AllTriggeredDevicesProviding() ? GetFirstCommonTimestampNtp() : 0;
    return IsProviding(Device.GetState()) ? Device.GetFirstCommonTimestampNtp() : 0;
}

bool CSession::IsGroupReady(CDevice& Device, double SampleRateFreq) const
{
    if (SampleRateFreq == 0.0)
        return IsMeasuring(Device.GetState());
    const bool Ntp = Options.Get().NtpTimestampUsage;
    // Readiness and start time go in as callables, so AlignGroupOnce can ask for them itself. They
    // refer to this session and Device, so they must not outlive either.
    if (Device.IsTriggered())
        return Device.AlignGroupOnce(
            SampleRateFreq, Ntp, [this] { return AllTriggeredDevicesProviding(); },
            [this] { return GetFirstCommonTimestampNtp(); });
    return Device.AlignGroupOnce(
        SampleRateFreq, Ntp, [&Device] { return IsProviding(Device.GetState()); },
        [&Device] { return Device.GetFirstCommonTimestampNtp(); });
}
}  // namespace Stream
