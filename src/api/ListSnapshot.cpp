/*
 * Builds three flat lists of sessions, devices and signals in a single walk, working from the
 * bottom up. For each device the signals are appended first, the device's sums are then taken from
 * those new entries, and the session's totals are added up from the returned device entries.
 * Totals are therefore derived from the very entries that are listed, not queried a second time.
 */
#include "api/ListSnapshot.h"

#include <memory>
#include <utility>

#include "api/Session.h"
#include "api/System.h"
#include "core/Device.h"
#include "core/DeviceData.h"
#include "core/Signal.h"
#include "core/SignalData.h"
#include "transport/DeviceCommandClient.h"

namespace Stream
{
namespace
{
CListSnapshot::Peer CommandPeer(const CDevice& Device)
{
    CListSnapshot::Peer Found;
    // The client is fetched once and both fields are read through that one handle, so address and
    // port belong to the same client. Without a client, Found keeps its defaults.
    if (const auto Client = Device.GetCommandClient())
    {
        Found.Address = Client->GetIpAddress();
        Found.Port = Client->GetPort();
    }
    return Found;
}

// A device without a data object (loaded, not yet connected) keeps the unconnected peer.
CListSnapshot::Peer DataPeer(const CDevice& Device)
{
    CListSnapshot::Peer Found;
    Device.ReadDataObject([&Found](const CDeviceData& Data) {
        Found.Address = Data.GetDataAddress();
        Found.Port = Data.GetDataPort();
    });
    return Found;
}
}  // namespace

CListSnapshot::CListSnapshot(const CSystem& System)
{
    System.ForEachSession([this](const CSession& Session) { AddSession(Session); });
}

void CListSnapshot::AddSession(const CSession& Session)
{
    SessionEntry Entry;
    Entry.SesId = Session.GetId();
    Session.ForEachDevice([&](CDevice& Device) {
        const DeviceEntry Added = AddDevice(Entry.SesId, Device);
        ++Entry.NumDevices;
        Entry.NumSignals += Added.NumSignals;
        Entry.SumSampleRateFreq += Added.SumSampleRateFreq;
        Entry.SumDataRate += Added.SumDataRate;
    });
    // Pushed last, because the totals are complete only after the last device has been added.
    m_Sessions.push_back(Entry);
}

CListSnapshot::DeviceEntry CListSnapshot::AddDevice(int SesId, CDevice& Device)
{
    DeviceEntry Entry;
    Entry.SesId = SesId;
    Entry.DevId = Device.GetId();
    Entry.Command = CommandPeer(Device);
    Entry.Data = DataPeer(Device);
    // Marks where this device's signals begin. With 5 entries present and 3 added, First is 5 and
    // the loop sums indices 5 to 7. An index stays valid when push_back reallocates the vector; a
    // pointer or iterator would not.
    const std::size_t First = m_Signals.size();
    Entry.NumSignals = AddSignals(SesId, Device);
    // Sums in signal-id order, as the signals were appended.
    for (std::size_t Index = First; Index < m_Signals.size(); ++Index)
    {
        Entry.SumSampleRateFreq += m_Signals[Index].SampleRateFreq;
        Entry.SumDataRate += m_Signals[Index].DataRate;
    }
    m_Devices.push_back(Entry);
    return Entry;
}

std::size_t CListSnapshot::AddSignals(int SesId, CDevice& Device)
{
    // The table's mutex is held only while the signals are copied; their signal data is read
    // after it, through the links taken under it.
    std::vector<std::pair<SignalEntry, std::shared_ptr<CSignalData>>> Taken;
    Device.ForEachSignal([&](const CSignal& Signal) {
        SignalEntry Entry;
        Entry.SesId = SesId;
        Entry.DevId = Device.GetId();
        Entry.SigId = Signal.Id;
        Entry.Path = Signal.GetPath();
        Entry.SampleRateFreq = Signal.SampleRateFreq;
        // The shared_ptr keeps the signal data alive for the second loop, even if the signal
        // leaves the table in between.
        Taken.emplace_back(std::move(Entry), Signal.SignalData.Get());
    });
    for (auto& [Entry, Data] : Taken)
    {
        if (Data)
        {
            Entry.DataRate = Data->GetSampleRate();
            Entry.Unit = Data->GetUnit();
        }
        m_Signals.push_back(std::move(Entry));
    }
    // The entries have been moved from, but Taken keeps its size, which equals the number appended
    // to m_Signals.
    return Taken.size();
}
}  // namespace Stream
