// Decode-and-store throughput of one signal data object: full measurement blocks of "V" and "TV"
// records of every value type through ProcessMeasurements into its ring buffers.
#include "core/SignalData.h"
#include "core/SignalDataInterface.h"

#include <benchmark/benchmark.h>
#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// Largest block data the stream framing carries.
constexpr std::uint32_t BlockBytes = 32760;
constexpr std::uint32_t TimeSize = 8;
constexpr std::uint32_t RingSeconds = 1;
// 1/1000000 s in units of 2^-32 s.
constexpr std::uint32_t MicrosecondFraction = 4295;
constexpr std::uint32_t StartSeconds = 1000;

struct SFormat
{
    const char* ValueType;
    std::uint32_t ValueSize;
};

const SFormat Formats[] = {{"u32", 4}, {"s32", 4}, {"real32", 4}, {"u64", 8}, {"s64", 8}, {"real64", 8}};

// A "signalRate": Samples samples per delta.
struct SRate
{
    std::uint32_t Samples;
    std::uint32_t Seconds;
    std::uint32_t Fraction;
};

// 1 MHz as one whole tick per sample, and as 1,000,000 samples per second, whose tick leaves a remainder.
constexpr SRate WholeTick{1, 0, MicrosecondFraction};
constexpr SRate SpreadRemainder{1000000, 1, 0};

class CBenchDevice : public Stream::CSignalDataInterface
{
public:
    int GetId() override { return 1; }
};

Json::Value TimeObject(std::uint32_t seconds, std::uint32_t fraction)
{
    Json::Value time;
    time["type"] = "ntp";
    time["seconds"] = seconds;
    time["fraction"] = fraction;
    return time;
}

Json::Value DataMessage(const SFormat& format, bool timestamped)
{
    Json::Value data;
    data["endian"] = "little";
    data["pattern"] = timestamped ? "TV" : "V";
    data["valueType"] = format.ValueType;
    if (timestamped)
    {
        data["timeStamp"]["type"] = "ntp";
        data["timeStamp"]["size"] = TimeSize;
    }
    return data;
}

// A signal with a 1 MHz stream rate, registered, with data flowing and its group's first timestamp
// at its start, so every decoded record is written.
void Prepare(Stream::CSignalData& signal, const SFormat& format, bool timestamped, const SRate& signalRate)
{
    Json::Value rate;
    rate["samples"] = signalRate.Samples;
    rate["delta"] = TimeObject(signalRate.Seconds, signalRate.Fraction);
    signal.ProcessSignalRateMetaInfo(rate);
    signal.ProcessDataMetaInfo(DataMessage(format, timestamped));
    Json::Value time;
    time["stamp"] = TimeObject(StartSeconds, 0);
    signal.ProcessTimeMetaInfo(time);
    signal.CreateValuesRingBuffer(RingSeconds);
    signal.CreateTimestampsRingBuffer(RingSeconds);
    signal.FirstTimestamp = Stream::NtpTime::FromSeconds(StartSeconds);
    signal.HasData = true;
}

void PutLittleEndian(std::vector<char>& block, std::size_t offset, std::uint64_t value, std::uint32_t size)
{
    for (std::uint32_t i = 0; i < size; ++i)
        block[offset + i] = static_cast<char>(value >> (8 * i));
}

// 64-bit fields of the stream carry their high word first, each word in the record byte order.
void Put64(std::vector<char>& block, std::size_t offset, std::uint64_t fixed)
{
    PutLittleEndian(block, offset, fixed >> 32, 4);
    PutLittleEndian(block, offset + 4, fixed & 0xFFFFFFFFu, 4);
}

// One full block; timestamps grow by one tick per record across blocks so none lies before the start.
std::vector<char> MakeBlock(const SFormat& format, bool timestamped, std::uint32_t& records)
{
    const std::uint32_t recordSize = format.ValueSize + (timestamped ? TimeSize : 0);
    records = BlockBytes / recordSize;
    std::vector<char> block(static_cast<std::size_t>(records) * recordSize);
    const std::uint64_t start = std::uint64_t{StartSeconds} << 32;
    for (std::uint32_t i = 0; i < records; ++i)
    {
        std::size_t offset = static_cast<std::size_t>(i) * recordSize;
        if (timestamped)
        {
            Put64(block, offset, start + std::uint64_t{i} * MicrosecondFraction);
            offset += TimeSize;
        }
        if (format.ValueSize == 8)
            Put64(block, offset, i);
        else
            PutLittleEndian(block, offset, i, format.ValueSize);
    }
    return block;
}

void DecodeAndStore(benchmark::State& state, const SFormat& format, bool timestamped, const SRate& rate)
{
    CBenchDevice device;
    Stream::CSignalData signal(std::string("bench/") + format.ValueType, &device);
    Prepare(signal, format, timestamped, rate);
    std::uint32_t records = 0;
    const std::vector<char> block = MakeBlock(format, timestamped, records);
    const auto size = static_cast<std::uint32_t>(block.size());
    for (auto _ : state)
    {
        signal.ProcessMeasurements(block.data(), size);
        benchmark::ClobberMemory();
    }
    // Guards against timing a path that drops the blocks.
    if (signal.GetValuesFillLevel() == 0 || signal.GetTimestampsFillLevel() == 0)
        state.SkipWithError("nothing was stored");
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * records, benchmark::Counter::kIsRate);
}

int RegisterBenchmarks()
{
    for (const auto& format : Formats)
        for (const bool timestamped : {false, true})
        {
            const std::string name = std::string("DecodeAndStore/") + (timestamped ? "TV/" : "V/") + format.ValueType;
            benchmark::RegisterBenchmark(name.c_str(), [format, timestamped](benchmark::State& state) {
                DecodeAndStore(state, format, timestamped, WholeTick);
            });
        }
    // Grid timestamps of a tick with a remainder.
    for (const auto& format : {Formats[0], Formats[5]})
    {
        const std::string name = std::string("DecodeAndStore/V-remainder/") + format.ValueType;
        benchmark::RegisterBenchmark(name.c_str(), [format](benchmark::State& state) {
            DecodeAndStore(state, format, false, SpreadRemainder);
        });
    }
    return 0;
}

const int Registered = RegisterBenchmarks();
}  // namespace
