/*
 * Plays the device towards a data object: it keeps a table of signals by id and a list of reported
 * errors. One mutex guards both, since the worker thread changes them while the test reads.
 */
#include "RecordingDevice.h"

#include <algorithm>

#include "WaitUntil.h"

namespace qeltest
{
void CRecordingDevice::Declare(int Id, const std::string& Path, double Rate)
{
    auto Signal = std::make_unique<Stream::CSignal>();
    Signal->Id = Id;
    Signal->Reference = Path;
    Signal->SampleRateFreq = Rate;
    Signal->ToSubscribe = true;
    Signal->Subscribed = true;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // With an Id already in the table, emplace keeps the old signal and the new one is destroyed.
    m_Signals.emplace(Id, std::move(Signal));
}

Stream::EError CRecordingDevice::AddSignal(Stream::CSignal* Signal)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // Checked before the pointer is wrapped: the table owns the signal only on Ok. Wrapping first
    // would delete a signal that the caller still holds when the id is taken.
    if (m_Signals.count(Signal->Id) != 0)
        return Stream::SignalAlreadyExisting;
    m_Signals.emplace(Signal->Id, std::unique_ptr<Stream::CSignal>(Signal));
    return Stream::Ok;
}

Stream::EError CRecordingDevice::RemoveSignal(Stream::CSignal* Signal)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // Erases by id and destroys the table's signal, so pointers to it handed out earlier become
    // invalid.
    return m_Signals.erase(Signal->Id) != 0 ? Stream::Ok : Stream::SignalNotFound;
}

Stream::CSignal* CRecordingDevice::FindSignalByPath(const std::string& Path)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    for (const auto& Entry : m_Signals)
    {
        // Signals without a path have an empty Reference, so an empty Path must match nothing. Of
        // equal paths, the lowest id wins.
        if (!Path.empty() && Entry.second->Reference == Path)
            return Entry.second.get();
    }
    return nullptr;
}

Stream::CSignal* CRecordingDevice::FindTimestampSignal(std::uint64_t RateKey)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    for (const auto& Entry : m_Signals)
    {
        if (Entry.second->RingBuffersType == Stream::Timestamps && Entry.second->GetSampleTick() == RateKey)
            return Entry.second.get();
    }
    return nullptr;
}

bool CRecordingDevice::AllSignalDataRegistered()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    for (const auto& Entry : m_Signals)
    {
        // Negative ids are passed over: with ids -1, 3 and 4, only 3 and 4 need their data set. An
        // empty table counts as registered.
        if (Entry.second->Id >= 0 && !Entry.second->SignalData.IsSet())
            return false;
    }
    return true;
}

void CRecordingDevice::ReportError(Stream::EError Code)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_Errors.push_back(Code);
}

std::vector<Stream::EError> CRecordingDevice::GetErrors() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_Errors;
}

bool CRecordingDevice::WaitForError(Stream::EError Code) const
{
    // Searches the whole history, so an error reported before the call also counts.
    return WaitUntil([&] {
        const auto Reported = GetErrors();
        return std::find(Reported.begin(), Reported.end(), Code) != Reported.end();
    });
}
}  // namespace qeltest
