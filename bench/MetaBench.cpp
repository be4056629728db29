// Worker time of stream meta information floods: a device announces N signal paths and then
// withdraws them all in shuffled order, in messages of 1000 paths that fit a block each.
#include "core/DeviceData.h"
#include "core/DeviceDataInterface.h"
#include "transport/AsyncIo.h"
#include "transport/CommunicationServices.h"

#include <benchmark/benchmark.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A device that accepts nothing and is told nothing that matters here.
class CBenchDevice : public Stream::CDeviceDataInterface
{
public:
    int GetId() override { return 1; }
    Stream::EError AddSignal(Stream::CSignal*) override { return Stream::WrongConfiguration; }
    Stream::EError RemoveSignal(Stream::CSignal*) override { return Stream::Ok; }
    Stream::CSignal* FindSignalByPath(const std::string&) override { return nullptr; }
    Stream::CSignal* FindTimestampSignal(std::uint64_t) override { return nullptr; }
    bool AllSignalDataRegistered() override { return true; }
    bool AllSignalDataDeregistered() override { return true; }
    void OnGroupsSynchronized() override {}
    void OnGroupsProvidingData() override {}
    void OnSignalDataRegistered() override {}
    void OnSignalDataDeregistered() override {}
    void OnStreamInit() override {}
    // Keeps the error for the check after the timed loop, as nothing can be thrown out of the
    // measurement from here.
    void ReportError(Stream::EError) override { Failed = true; }
    Stream::CDeviceInterface* GetSession() override { return nullptr; }

    bool Failed = false;
};

// An unconnected data object whose I/O service runs on a thread of its own.
class CBenchDataObject
{
public:
    // The service thread starts before the data object is built, and its lambda holds its own
    // reference to the I/O object.
    CBenchDataObject()
        : m_Io(std::make_shared<Stream::CAsyncIo>()), m_Thread([Io = m_Io] { Io->GetIoService().run(); }),
          m_Data(std::make_unique<Stream::CDeviceData>("127.0.0.1", Stream::CCommunicationServices(), &Device, m_Io,
                                                       Stream::NtpTime()))
    {
    }

    // The order matters: the data object goes first, while its I/O service can still run, then the
    // service is stopped so that run returns, and only then can the join finish.
    ~CBenchDataObject()
    {
        m_Data.reset();
        m_Io->Stop();
        m_Thread.join();
    }

    CBenchDataObject(const CBenchDataObject&) = delete;
    CBenchDataObject& operator=(const CBenchDataObject&) = delete;

    // Each text is the meta information of one block, JSON type word included.
    void Send(const std::vector<std::string>& Blocks)
    {
        for (const std::string& Block : Blocks)
            m_Data->ProcessMetaInfo(0, Block.data(), static_cast<unsigned>(Block.size()));
    }
    std::size_t Listed() const { return m_Data->GetAvailableSignalPathCount(); }

    CBenchDevice Device;

private:
    // Members are initialized in the order of declaration, so m_Io must stay ahead of the thread
    // and the data object that use it, and Device ahead of all three.
    std::shared_ptr<Stream::CAsyncIo> m_Io;
    std::thread m_Thread;
    std::unique_ptr<Stream::CDeviceData> m_Data;
};

constexpr std::size_t kPathsPerMessage = 1000;
// The big-endian type word of JSON meta information.
const std::string kJsonType("\0\0\0\1", 4);

// Splits the paths into JSON messages with the given method, each led by the type word. 2500 paths
// give three blocks of 1000, 1000 and 500; no paths give no blocks.
std::vector<std::string> Messages(const char* Method, const std::vector<std::string>& Paths)
{
    Json::StreamWriterBuilder Builder;
    Builder["indentation"] = "";
    std::vector<std::string> Blocks;
    for (std::size_t First = 0; First < Paths.size(); First += kPathsPerMessage)
    {
        Json::Value Root;
        Root["method"] = Method;
        Json::Value& Params = Root["params"];
        // Makes "params" an array before the paths are appended through the reference.
        Params = Json::Value(Json::arrayValue);
        for (std::size_t Index = First; Index < std::min(Paths.size(), First + kPathsPerMessage); ++Index)
            Params.append(Paths[Index]);
        Blocks.push_back(kJsonType + Json::writeString(Builder, Root));
    }
    return Blocks;
}

// Times announcing and withdrawing Count paths. The messages are built before the loop, so the
// time is that of processing them and not of writing JSON.
void AnnounceAndWithdraw(benchmark::State& State)
{
    const auto Count = static_cast<std::size_t>(State.range(0));
    std::vector<std::string> Paths;
    // 64 channels per module: index 130 becomes "Module2.Channel2.Value".
    for (std::size_t Index = 0; Index < Count; ++Index)
        Paths.push_back("Module" + std::to_string(Index / 64) + ".Channel" + std::to_string(Index % 64) + ".Value");
    const std::vector<std::string> Available = Messages("available", Paths);
    // Shuffled after the announcements were built, so the two orders differ. The fixed seed gives
    // the same order in every run.
    std::shuffle(Paths.begin(), Paths.end(), std::mt19937(1));
    const std::vector<std::string> Unavailable = Messages("unavailable", Paths);

    // One object serves all iterations. Each iteration withdraws what it announced, so the next
    // one begins with an empty list again.
    CBenchDataObject Object;
    for (auto _ : State)
    {
        Object.Send(Available);
        Object.Send(Unavailable);
    }
    // A path left over or a reported error would mean that the loop timed something other than the
    // full work.
    if (Object.Device.Failed || Object.Listed() != 0)
        State.SkipWithError("the paths were not all announced and withdrawn");
    State.SetComplexityN(State.range(0));
    // A path counts once per iteration, although it is both announced and withdrawn.
    State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations()) * State.range(0));
}
}  // namespace

// Each size is four times the one before, which lets the complexity fit show whether time grows
// faster than the number of paths.
BENCHMARK(AnnounceAndWithdraw)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond)->Complexity();
