// Feeds per-signal meta information and measurement blocks, in an order chosen by the input,
// to one signal data object, and reads its rings in between.
//
// Input: one byte of options, then steps of [kind][length high][length low][payload].
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>

#include "core/SignalData.h"

namespace
{
using Stream::CSignalData;
using Stream::NtpTime;

bool ParseParams(const std::uint8_t* Data, std::size_t Size, Json::Value& Params)
{
    Json::CharReaderBuilder Builder;
    std::unique_ptr<Json::CharReader> Reader(Builder.newCharReader());
    const char* Text = reinterpret_cast<const char*>(Data);
    return Reader->parse(Text, Text + Size, &Params, nullptr) && Params.isObject();
}

// Rings of 16 to 64 elements, so that blocks wrap and overrun them; made at a rate of 16 Hz,
// after which the rate of the options comes back.
void CreateSmallRings(CSignalData& Signal, std::uint32_t Seconds)
{
    const NtpTime Tick = Signal.SampleTick;
    Signal.SampleTick = NtpTime{std::uint64_t{1} << 28, 0};
    Signal.CreateValuesRingBuffer(1 + Seconds);
    Signal.CreateTimestampsRingBuffer(1 + Seconds);
    Signal.SampleTick = Tick;
}

void ProcessMeta(CSignalData& Signal, std::uint8_t Kind, const std::uint8_t* Data, std::size_t Size)
{
    Json::Value Params;
    if (!ParseParams(Data, Size, Params))
        return;
    switch (Kind)
    {
    case 0:
        return Signal.ProcessTimeMetaInfo(Params);
    case 1:
        return Signal.ProcessSignalRateMetaInfo(Params);
    case 2:
        return Signal.ProcessDataMetaInfo(Params);
    default:
        return Signal.ProcessUnitMetaInfo(Params);
    }
}

void ReadAll(CSignalData& Signal, std::uint32_t Count)
{
    std::vector<double> Values(Count % 4096);
    std::vector<std::uint64_t> Ntp(Values.size());
    std::uint32_t Read = 0;
    Signal.ReadValues(Values.data(), static_cast<std::uint32_t>(Values.size()), Count & 1, Read, Count >> 20);
    Signal.ReadTimestamps(Values.data(), static_cast<std::uint32_t>(Values.size()), true, Read, 0);
    Signal.ReadTimestampsNtp(Ntp.data(), static_cast<std::uint32_t>(Ntp.size()), Read);
    Signal.UnreadValues(Count);
    Signal.SkipTimestamps(Count >> 3);
    Signal.FindTimestamp(static_cast<double>(Count));
    Signal.GetValuesFillLevel();
}

void Step(CSignalData& Signal, std::uint8_t Kind, const std::uint8_t* Data, std::size_t Size)
{
    const std::uint32_t Number =
        Size >= 4 ? (std::uint32_t{Data[0]} << 24 | Data[1] << 16 | Data[2] << 8 | Data[3]) : 0;
    switch (Kind % 8)
    {
    case 4:
    {
        // Exact-size copy, so that a read past the block is caught.
        std::unique_ptr<char[]> Block(new char[Size]);
        std::copy(Data, Data + Size, Block.get());
        return Signal.ProcessMeasurements(Block.get(), static_cast<std::uint32_t>(Size));
    }
    case 5:
        return Signal.GenerateMissingMeasurements(Number);
    case 6:
        return ReadAll(Signal, Number);
    case 7:
        return Signal.SynchronizeAsynchronous(NtpTime{std::uint64_t{Number} << 20, 0}, Number);
    default:
        return ProcessMeta(Signal, Kind % 8, Data, Size);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 1)
        return 0;
    CSignalData Signal("Fuzz/Signal", nullptr);
    const std::uint8_t Options = Data[0];
    Signal.NtpTimestampUsage = Options & 1;
    Signal.GroupsInUse = Options & 2;
    Signal.AllowResync = Options & 4;
    if (Options & 8)
    {
        Signal.SampleTick = NtpTime{4294967, 0};
        Signal.RateSet = true;
        Signal.StartTime = NtpTime::FromSeconds(1);
    }
    CreateSmallRings(Signal, Options >> 6);
    Signal.HasData = Options & 16;
    if (Options & 32)
        Signal.FirstTimestamp = NtpTime::FromSeconds(1);

    std::size_t Pos = 1;
    while (Pos + 3 <= Size)
    {
        const std::uint8_t Kind = Data[Pos];
        const std::size_t Length =
            std::min<std::size_t>(std::size_t{Data[Pos + 1]} << 8 | Data[Pos + 2], Size - Pos - 3);
        try
        {
            Step(Signal, Kind, Data + Pos + 3, Length);
        }
        catch (const std::exception&)
        {
            // Rejected meta information; the device data object reports it.
        }
        Pos += 3 + Length;
    }
    return 0;
}
