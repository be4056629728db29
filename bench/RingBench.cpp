// Creation of the longest rings a signal can ask for (a 1024 Hz signal, 2^32-1 s), as the
// device's worker does at registration: the time it takes and the resident memory it adds.
#include "core/SignalData.h"
#include "core/SignalDataInterface.h"

#include <benchmark/benchmark.h>
#include <json/value.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace
{
constexpr std::uint32_t Longest = 0xFFFFFFFFu;
// 1/1024 s in units of 2^-32 s.
constexpr std::uint32_t Tick1024Hz = 4194304;

class CBenchDevice : public Stream::CSignalDataInterface
{
public:
    int GetId() override { return 1; }
};

std::uint64_t ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == "VmRSS:")
        {
            std::uint64_t kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

void SetRate(Stream::CSignalData& signal)
{
    Json::Value rate;
    rate["samples"] = 1;
    rate["delta"]["type"] = "ntp";
    rate["delta"]["seconds"] = 0;
    rate["delta"]["fraction"] = Tick1024Hz;
    signal.ProcessSignalRateMetaInfo(rate);
}

void CreateLongestRings(benchmark::State& state)
{
    CBenchDevice device;
    std::uint64_t addedKiB = 0;
    std::uint64_t elements = 0;
    for (auto _ : state)
    {
        Stream::CSignalData signal("bench/long", &device);
        SetRate(signal);
        elements = signal.GetRingBufferSize(Longest);
        const std::uint64_t before = ResidentKiB();
        signal.CreateValuesRingBuffer(Longest);
        signal.CreateTimestampsRingBuffer(Longest);
        addedKiB = ResidentKiB() - before;
        state.PauseTiming();
        signal.DeleteValuesRingBuffer();
        signal.DeleteTimestampsRingBuffer();
        state.ResumeTiming();
    }
    state.counters["elements/ring"] = static_cast<double>(elements);
    state.counters["added RSS KiB"] = static_cast<double>(addedKiB);
}
}  // namespace

BENCHMARK(CreateLongestRings)->Unit(benchmark::kMillisecond);
