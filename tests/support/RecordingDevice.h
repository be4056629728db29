#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/DeviceDataInterface.h"
#include "core/Signal.h"

namespace qeltest
{
// The device side of a device data object: a signal table of its own and a record of what the
// data side reports. Called from the data object's worker thread and read by the test.
class CRecordingDevice : public Stream::CDeviceDataInterface
{
public:
    // Puts a host signal into the table, subscribed, with Rate as its group rate (0: none).
    void Declare(int Id, const std::string& Path, double Rate);

    int GetId() override { return 7; }
    Stream::EError AddSignal(Stream::CSignal* Signal) override;
    Stream::EError RemoveSignal(Stream::CSignal* Signal) override;
    Stream::CSignal* FindSignalByPath(const std::string& Path) override;
    Stream::CSignal* FindTimestampSignal(std::uint64_t RateKey) override;
    bool AllSignalDataRegistered() override;
    bool AllSignalDataDeregistered() override { return true; }
    void OnGroupsSynchronized() override {}
    void OnGroupsProvidingData() override { ++Providing; }
    void OnSignalDataRegistered() override { ++Registered; }
    void OnSignalDataDeregistered() override {}
    void OnStreamInit() override { ++Inits; }
    void ReportError(Stream::EError Code) override;
    Stream::CDeviceInterface* GetSession() override { return nullptr; }

    // Every reported error code, in order.
    std::vector<Stream::EError> GetErrors() const;
    // True once Code has been reported, polled until the deadline.
    bool WaitForError(Stream::EError Code) const;

    std::atomic<int> Inits{0};
    std::atomic<int> Providing{0};
    std::atomic<int> Registered{0};

private:
    mutable std::mutex m_Mutex;
    std::map<int, std::unique_ptr<Stream::CSignal>> m_Signals;
    std::vector<Stream::EError> m_Errors;
};
}  // namespace qeltest
