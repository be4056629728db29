#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "base/Error.h"
#include "base/Logger.h"
#include "core/Device.h"
#include "core/DeviceInterface.h"
#include "core/GuardedOptions.h"
#include "core/NtpTime.h"

namespace Stream
{
class CSystem;

// A group of devices under one session id, with the options its devices and signals copy.
// The session shares its devices with the host calls that use them, and the last holder deletes
// a device; the worker threads reach the devices only by reference under m_DevicesMutex and never
// hold one, so a device is always deleted on a host thread. Towards its devices the session is
// the source of the common time.
class CSession : public CDeviceInterface
{
public:
    explicit CSession(int Id);
    // Drops the devices in id order; each deleted device waits for its handlers.
    ~CSession() override;

    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    int GetId() const { return m_Id; }

    // Adds the device and returns 0; an id already present gives DeviceAlreadyExisting.
    EError AddDevice(std::shared_ptr<CDevice> Device);
    // Builds the device with this session's options, adds it and connects it within Limit;
    // DeviceAlreadyExisting when the id is present.
    EError ConnectDevice(int DevId, const std::string& IPAddr, const CCommunicationServices& Services,
                         std::shared_ptr<CAsyncIo> AsyncIo, CDevice::Timeout Limit);
    // Removes the device, which its last holder deletes; DeviceNotFound when its id is not present.
    EError RemoveDevice(CDevice* Device);
    std::shared_ptr<CDevice> FindDevice(int DevId) const;
    std::size_t GetDeviceCount() const;
    // Visits the devices in id order on a host thread.
    void ForEachDevice(const std::function<void(CDevice&)>& Visit) const;

    void SetConnectTimeout(CDevice::Timeout Limit);
    void SetStartTimeout(CDevice::Timeout Limit);
    // Connects every device that holds no device data object yet.
    EError ConnectDevices();
    // Opens the command connection of every Initialized device that has signals.
    EError StartDevices();
    // Opens the command connection of every measuring device that has signals.
    EError StopDevices();
    // Waits until no device is busy (at most 500 polls of 10 ms), then 100 ms more.
    void WaitDevicesIdle();

    // The session's object of the configuration file, its devices in id order.
    Json::Value ToJson() const;
    // Sets id and options from the object and adds its devices, each made unconnected on the
    // system's next I/O service; a device whose id is present already is discarded.
    void FromJson(const Json::Value& Object, CSystem& System);

    // Latest group time of the session's triggered devices with signals; called on the
    // devices' worker threads.
    NtpTime GetCommonTime() override;
    NtpTime GetCommonGroupTime(std::uint64_t RateKey) override;

    // Every triggered device with signals is Providing, Synchronized, Error, or Running
    // without group rates; true without such devices.
    bool AllTriggeredDevicesProviding() const;
    // Latest first common timestamp over the triggered devices with signals; 0 when none.
    double GetFirstCommonTimestamp() const;
    std::uint64_t GetFirstCommonTimestampNtp() const;
    // The first common timestamp the exports give for Device: the session's for a triggered
    // device once its triggered devices provide, the device's own in Providing or
    // Synchronized, else 0.
    std::uint64_t GetDeviceFirstCommonTimestampNtp(const CDevice& Device) const;
    // Whether the group counts of the rate may be given now. Rate 0.0 asks for a measuring
    // device; any other rate aligns the group the first time it is ready.
    bool IsGroupReady(CDevice& Device, double SampleRateFreq) const;

    // Options; the setters of the exported interface change them, new devices and signals copy them.
    CGuardedOptions Options;

private:
    using DeviceMap = std::map<int, std::shared_ptr<CDevice>>;

    bool AllDevicesIdle() const;
    // Latest of Time(device) over the triggered devices that have signals and a data object.
    NtpTime LatestOverTriggered(const std::function<NtpTime(const CDeviceData&)>& Time) const;

    int m_Id;
    DeviceMap m_Devices;
    // Guards m_Devices against the worker threads that read the common time and against host
    // threads; devices are dropped outside it, because a deleted device waits for those threads.
    mutable std::shared_mutex m_DevicesMutex;
    Logger::SeverityLogger m_Log;
};
}  // namespace Stream
