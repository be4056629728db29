/*
 * Reads the unread samples of one signal in chunks and keeps running figures on them. Drain calls
 * ReadChunk to fill the two buffers and then Account to work through them, which relies on the
 * value and the timestamp at one index belonging together. Rates and gaps come from the sample
 * timestamps, not from the clock.
 */
#include "SignalMonitor.h"

#include <qel_stream.h>

#include <algorithm>
#include <utility>

namespace Demo
{
namespace
{
constexpr int Mismatch = -1;
// An interval this much longer than the shortest one seen counts as a gap.
constexpr double GapFactor = 1.5;
}  // namespace

CSignalMonitor::CSignalMonitor(int sessionId, int deviceId, int signalId, std::string path)
    : SessionId(sessionId), DeviceId(deviceId), SignalId(signalId), Path(std::move(path)), Values(ChunkSize),
      Timestamps(ChunkSize)
{
}

int CSignalMonitor::Drain()
{
    // Reading only what is unread keeps "no data" (-101) out of the signal's stored error.
    FillLevel = QEL_Stream_GetSessionDeviceSignalMaxMeasurements(SessionId, DeviceId, SignalId);
    unsigned unread = FillLevel;
    while (unread > 0)
    {
        unsigned count = 0;
        // 10000 unread samples are read as 4096, 4096 and 1808, since the buffers hold no more
        // than ChunkSize.
        const int code = ReadChunk(std::min(unread, ChunkSize), count);
        if (code != 0)
        {
            ++Errors;
            return code;
        }
        Account(count);
        unread -= std::min(unread, count);
        // Without this exit, a read that succeeds but delivers nothing would repeat for as long as
        // it does so.
        if (count == 0)
            return 0;
    }
    return 0;
}

void CSignalMonitor::StartWindow()
{
    // Starting at the last sample of the old window counts the interval across the border in the
    // new one.
    WindowFirst = LastTimestamp;
    WindowIntervals = 0;
}

double CSignalMonitor::GetWindowRate() const
{
    const double span = LastTimestamp - WindowFirst;
    if (WindowIntervals == 0 || span <= 0.0)
        return 0.0;
    return static_cast<double>(WindowIntervals) / span;
}

int CSignalMonitor::ReadChunk(unsigned wanted, unsigned& count)
{
    unsigned values = 0;
    int code = QEL_Stream_ReadSessionDeviceSignalValues(SessionId, DeviceId, SignalId, Values.data(), wanted, &values);
    if (code != 0)
        return code;
    unsigned timestamps = 0;
    // Asks for exactly as many timestamps as values came, to keep the pairs aligned for the next
    // read.
    code = QEL_Stream_ReadSessionDeviceSignalTimestamps(SessionId, DeviceId, SignalId, Timestamps.data(), values,
                                                        &timestamps);
    if (code != 0)
        return code;
    // Values and timestamps are stored in pairs; anything else is a fault worth reporting.
    count = timestamps;
    return timestamps == values ? 0 : Mismatch;
}

void CSignalMonitor::Account(unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
    {
        const double timestamp = Timestamps[i];
        if (HasLast)
        {
            const double interval = timestamp - LastTimestamp;
            // Tested before Interval may shrink. Times 0, 0.01, 0.02 and 0.05 s give one gap, as
            // 0.03 exceeds 1.5 times 0.01.
            if (IsGap(interval))
                ++Gaps;
            if (interval > 0.0 && (Interval == 0.0 || interval < Interval))
                Interval = interval;
            ++WindowIntervals;
        }
        else
        {
            WindowFirst = timestamp;
        }
        HasLast = true;
        LastTimestamp = timestamp;
    }
    if (count > 0)
        LastValue = Values[count - 1];
    Samples += count;
}

bool CSignalMonitor::IsGap(double interval) const
{
    return Interval > 0.0 && interval > GapFactor * Interval;
}
}  // namespace Demo
