/*
 * Produces one signal's meta messages and measurement blocks. The sample clock says how many
 * samples are due, and AppendBlocks encodes them from the running count of sent samples, so blocks
 * follow each other without gap or overlap.
 */
#include "SignalStream.h"

#include <algorithm>

#include "MetaMessages.h"
#include "NtpClock.h"

namespace devsim
{
namespace
{
std::uint32_t BlockSamples(const SignalConfig& config, const RecordEncoder& encoder)
{
    // By default a block holds about 10 ms: 1000 Hz gives 10 samples, while 50 Hz gives 0 and is
    // raised to 1.
    const std::uint32_t wanted =
        config.SamplesPerBlock != 0 ? config.SamplesPerBlock : static_cast<std::uint32_t>(config.Rate / 100.0);
    return std::clamp<std::uint32_t>(wanted, 1, encoder.MaxRecordsPerBlock());
}
}  // namespace

// m_PerBlock reads m_Encoder, so the encoder must stay declared before it.
SignalStream::SignalStream(const SignalConfig& config, std::uint32_t number, HeaderForm form)
    : m_Config(config), m_Number(number), m_Form(form), m_Encoder(config), m_Clock(config.Rate, config.RateSamples),
      m_PerBlock(BlockSamples(config, m_Encoder)), m_StartTime(NtpNow()), m_StartedAt(Clock::now())
{
}

std::vector<Json::Value> SignalStream::SubscribeMeta() const
{
    std::vector<Json::Value> messages{SubscribeMessage(m_Config.Path)};
    if (m_Config.AnnounceRate && m_Config.Type != ValueType::CanRaw)
        messages.push_back(SignalRateMessage(m_Clock));
    messages.push_back(DataMessage(m_Config));
    messages.push_back(TimeMessage(m_StartTime));
    messages.push_back(UnitMessage(m_Config.Unit));
    return messages;
}

std::uint64_t SignalStream::Due(Clock::time_point now) const
{
    return m_Clock.Due(now - m_StartedAt);
}

void SignalStream::AppendBlocks(std::uint64_t due, std::size_t budget, std::string& out)
{
    // The budget is checked before a block, so the last one may exceed it.
    while (due >= m_Sent + m_PerBlock && out.size() < budget)
    {
        out += EncodeBlockHeader(MeasurementBlock, m_Number, m_Encoder.PayloadSize(m_PerBlock), m_Form);
        m_Encoder.Encode(m_Sent, m_PerBlock, m_StartTime, m_Clock, out);
        m_Sent += m_PerBlock;
    }
}
}  // namespace devsim
