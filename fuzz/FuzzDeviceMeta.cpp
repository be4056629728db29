// Feeds meta-information blocks (stream level on signal number 0, per signal on 1 to 3) and
// measurement blocks, in an order chosen by the input, to one device data object whose device
// has three signals, and tears it down on its worker thread as the library does.
//
// Input: one byte of options, then steps of [kind][length high][length low][payload].
// Kind bits 0-1: signal number; bit 2: a measurement block; bit 3: the payload is the whole
// meta block (else it is the JSON text after the JSON meta type); bit 4: first set the running
// flag to bit 5.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>

#include "core/DeviceData.h"
#include "core/DeviceDataInterface.h"
#include "core/Signal.h"
#include "transport/AsyncIo.h"
#include "transport/CommunicationServices.h"

namespace
{
using Stream::CSignal;

constexpr char kJsonMetaType[4] = {0, 0, 0, 1};

// The device side: a small signal table with small rings, as a host would set it up.
class CFuzzDevice : public Stream::CDeviceDataInterface
{
public:
    explicit CFuzzDevice(std::uint8_t Options)
    {
        Add("a", Stream::Values, (Options & 2) ? 100.0 : 0.0, Options);
        Add("b", Stream::ValuesAndTimestamps, 0.0, Options);
        Add("", Stream::Timestamps, 100.0, Options);
    }

    int GetId() override { return 1; }

    Stream::EError AddSignal(CSignal* Signal) override
    {
        m_Signals.emplace_back(Signal);
        return Stream::Ok;
    }

    Stream::EError RemoveSignal(CSignal* Signal) override
    {
        const auto Found =
            std::find_if(m_Signals.begin(), m_Signals.end(),
                         [Signal](const std::unique_ptr<CSignal>& Entry) { return Entry.get() == Signal; });
        if (Found == m_Signals.end())
            return Stream::SignalNotFound;
        m_Signals.erase(Found);
        return Stream::Ok;
    }

    CSignal* FindSignalByPath(const std::string& Path) override
    {
        if (Path.empty())
            return nullptr;
        return Find([&](const CSignal& Signal) { return Signal.Reference == Path; });
    }

    CSignal* FindTimestampSignal(std::uint64_t RateKey) override
    {
        return Find([&](const CSignal& Signal) {
            return Signal.RingBuffersType == Stream::Timestamps && Signal.GetSampleTick() == RateKey;
        });
    }

    bool AllSignalDataRegistered() override
    {
        return std::all_of(m_Signals.begin(), m_Signals.end(),
                           [](const std::unique_ptr<CSignal>& Signal) { return Signal->SignalData.IsSet(); });
    }
    bool AllSignalDataDeregistered() override
    {
        return std::none_of(m_Signals.begin(), m_Signals.end(),
                            [](const std::unique_ptr<CSignal>& Signal) { return Signal->SignalData.IsSet(); });
    }
    void OnGroupsSynchronized() override {}
    void OnGroupsProvidingData() override {}
    void OnSignalDataRegistered() override {}
    void OnSignalDataDeregistered() override {}
    void OnStreamInit() override {}
    void ReportError(Stream::EError) override {}
    Stream::CDeviceInterface* GetSession() override { return nullptr; }

private:
    void Add(const char* Path, std::int32_t Type, double Rate, std::uint8_t Options)
    {
        auto Signal = std::make_unique<CSignal>();
        Signal->Id = static_cast<std::int32_t>(m_Signals.size());
        Signal->Reference = Path;
        Signal->RingBuffersType = Type;
        // One second of samples keeps the rings small.
        Signal->RingBuffersMinDuration = 1;
        Signal->SampleRateFreq = Rate;
        Signal->NtpTimestampUsage = Options & 8;
        Signal->AllowResync = Options & 16;
        Signal->ToSubscribe = true;
        Signal->Subscribed = true;
        m_Signals.push_back(std::move(Signal));
    }

    template <typename Match>
    CSignal* Find(Match&& Matches)
    {
        for (const auto& Signal : m_Signals)
            if (Matches(*Signal))
                return Signal.get();
        return nullptr;
    }

    std::vector<std::unique_ptr<CSignal>> m_Signals;
};

void Step(Stream::CDeviceData& Data, std::uint8_t Kind, const std::uint8_t* Payload, std::size_t Size)
{
    if (Kind & 16)
        Data.SetRunning(Kind & 32);
    const unsigned SignalNumber = Kind & 3;
    const char* Bytes = reinterpret_cast<const char*>(Payload);
    // Exact-size copies, so that a read past the block is caught.
    std::vector<char> Block;
    if (!(Kind & 4) && !(Kind & 8))
        Block.assign(kJsonMetaType, kJsonMetaType + sizeof kJsonMetaType);
    Block.insert(Block.end(), Bytes, Bytes + Size);
    std::unique_ptr<char[]> Exact(new char[Block.size()]);
    std::copy(Block.begin(), Block.end(), Exact.get());
    const auto Length = static_cast<unsigned>(Block.size());
    if (Kind & 4)
        Data.ProcessMeasurementData(SignalNumber, Exact.get(), Length);
    else
        Data.ProcessMetaInfo(SignalNumber, Exact.get(), Length);
}

void Run(const std::uint8_t* Input, std::size_t Size, const std::shared_ptr<Stream::CAsyncIo>& Io)
{
    const std::uint8_t Options = Input[0];
    CFuzzDevice Device(Options);
    Stream::CDeviceData Data("127.0.0.1", Stream::CCommunicationServices(), &Device, Io,
                             Stream::NtpTime{std::uint64_t{Options} >> 5 << 32, 0});
    Data.SetGroupsInUse(Options & 1);
    std::size_t Pos = 1;
    while (Pos + 3 <= Size)
    {
        const std::uint8_t Kind = Input[Pos];
        const std::size_t Length =
            std::min<std::size_t>(std::size_t{Input[Pos + 1]} << 8 | Input[Pos + 2], Size - Pos - 3);
        Step(Data, Kind, Input + Pos + 3, Length);
        Pos += 3 + Length;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 1)
        return 0;
    // This thread is the worker: the handlers run, and the object is destroyed, inside the
    // service; Stop drains what the teardown left queued.
    static const auto Io = std::make_shared<Stream::CAsyncIo>();
    Io->Restart();
    boost::asio::post(Io->GetIoService(), [=] { Run(Data, Size, Io); });
    Io->Stop();
    return 0;
}
