#include "core/SignalData.h"

#include <cstdio>
#include <cstring>

#include "base/ByteOrder.h"
#include "core/FixedPointTime.h"

namespace Stream
{
namespace
{
std::string Hex16(std::uint64_t Bits)
{
    char Text[17];
    std::snprintf(Text, sizeof Text, "%016llx", static_cast<unsigned long long>(Bits));
    return Text;
}
}  // namespace

void CSignalData::ProcessCanRaw(const char* Data, std::uint32_t Size)
{
    const std::uint64_t HeaderEnd = m_TimeSize + 5;
    if (m_TimeSize < 8 || Size < HeaderEnd)
        return Warn(m_WarnedCanFrame, "CAN frame dropped: block shorter than its frame header");
    const auto Length = static_cast<std::uint8_t>(Data[m_TimeSize + 4]);
    const std::size_t Used = std::min<std::size_t>(Length, 8);
    if (Size < HeaderEnd + Used)
        return Warn(m_WarnedCanFrame, "CAN frame dropped: block shorter than its data length");

    const std::uint64_t Fixed = ReadField(Data, m_BigEndian) + Adjustment.Fixed;
    const double Time = FixedToSeconds(Fixed);
    const std::uint64_t HeaderBits = (std::uint64_t{Length} << 32) | ReadWord(Data + m_TimeSize, m_BigEndian);
    std::uint64_t DataBits = 0;
    unsigned char Bytes[8] = {};
    std::memcpy(Bytes, Data + HeaderEnd, Used);
    std::memcpy(&DataBits, Bytes, sizeof DataBits);
    QEL_LOG(m_Log, DEBUG) << " Timestamp: " << Hex16(CValueCodec::DoubleToBits(Time))
                          << " Header: " << Hex16(HeaderBits) << " Data: " << Hex16(DataBits);

    // The frame's time serves the group's has-data check and its first-timestamp filter.
    LastTimestamp = NtpTime{Fixed, 0};
    ++Count;
    if (!HasData)
        return;
    if ((RateFromStream || GroupsInUse) && (FirstTimestamp.Fixed == 0 || Fixed < FirstTimestamp.Fixed))
        return;
    const double Frame[3] = {Time, CValueCodec::BitsToDouble(HeaderBits), CValueCodec::BitsToDouble(DataBits)};
    std::unique_lock<std::mutex> Lock(m_Mutex);
    WaitForClaims(Lock, 3);
    if (m_ValuesBuffer)
        m_ValuesBuffer->Write(Frame, 3);
}
}  // namespace Stream
