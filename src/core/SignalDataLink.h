#pragma once

#include <memory>

namespace Stream
{
class CSignalData;

// A signal's link to the signal data object that feeds it. The worker thread sets and clears
// it while host threads read through it; a host read holds the object it got until it is done,
// so the device data object may drop the object at any time.
class CSignalDataLink
{
public:
    std::shared_ptr<CSignalData> Get() const { return std::atomic_load(&m_SignalData); }
    void Set(std::shared_ptr<CSignalData> SignalData) { std::atomic_store(&m_SignalData, std::move(SignalData)); }
    void Reset() { Set(nullptr); }
    bool IsSet() const { return Get() != nullptr; }

private:
    std::shared_ptr<CSignalData> m_SignalData;
};
}  // namespace Stream
