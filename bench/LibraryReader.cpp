#include "LibraryReader.h"

#include <qel_stream.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

namespace Bench
{
namespace
{
constexpr int SessionId = 7;
constexpr int DeviceId = 1;
constexpr int StateInitialized = 0;
constexpr int StateMeasuring = 2;
constexpr int StateError = -2;
constexpr unsigned TimeoutMs = 10000;
constexpr unsigned ChunkSize = 1 << 16;
constexpr int NoData = -101;
constexpr int Overrun = -103;
constexpr auto IdleWait = std::chrono::microseconds(200);

void Check(const char* call, int code)
{
    if (code != 0)
        throw std::runtime_error(std::string(call) + " failed: return code " + std::to_string(code));
}
}  // namespace

CLibraryReader::CLibraryReader(std::string host, std::uint16_t dataPort)
    : Host(std::move(host)), DataPort(dataPort), Values(ChunkSize), Timestamps(ChunkSize)
{
}

CLibraryReader::~CLibraryReader()
{
    if (Connected)
        QEL_Stream_DisconnectSessionDevice(SessionId, DeviceId);
    QEL_Stream_ExitSession(SessionId);
}

CLibraryReader::SResult CLibraryReader::Run(const std::vector<std::string>& paths, unsigned bufferSeconds,
                                            double seconds)
{
    using Clock = std::chrono::steady_clock;
    Connect();
    Start(paths, bufferSeconds);
    SResult result;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::uint64_t ignored = 0;
    while (DrainOnce(paths.size(), ignored) == 0)
        if (Clock::now() > deadline)
            throw std::runtime_error("library reader: no measurement data within 10 s");
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end)
    {
        const std::uint64_t drained = DrainOnce(paths.size(), result.Overruns);
        // An idle host yields the core instead of spinning on empty rings.
        if (drained == 0)
            std::this_thread::sleep_for(IdleWait);
        result.Samples += drained;
    }
    result.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Stop();
    return result;
}

void CLibraryReader::Connect()
{
    Check("QEL_Stream_InitSession", QEL_Stream_InitSession(SessionId));
    QEL_Stream_Service service{};
    std::strncpy(service.Name, "daqStream", sizeof(service.Name) - 1);
    service.Port = DataPort;
    Check("QEL_Stream_ConnectSessionDevice",
          QEL_Stream_ConnectSessionDevice(SessionId, DeviceId, Host.c_str(), &service, 1, TimeoutMs));
    Connected = true;
    WaitForState(StateInitialized, "Initialized");
}

void CLibraryReader::Start(const std::vector<std::string>& paths, unsigned bufferSeconds)
{
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        const int id = static_cast<int>(i);
        Check("QEL_Stream_InitSessionDeviceSignal",
              QEL_Stream_InitSessionDeviceSignal(SessionId, DeviceId, id, paths[i].c_str()));
        if (bufferSeconds > 0)
            Check("QEL_Stream_SetSessionDeviceSignalBufferMinDuration",
                  QEL_Stream_SetSessionDeviceSignalBufferMinDuration(SessionId, DeviceId, id, bufferSeconds));
    }
    Check("QEL_Stream_StartSessionDevice", QEL_Stream_StartSessionDevice(SessionId, DeviceId, 0, TimeoutMs));
    WaitForState(StateMeasuring, "Running");
}

void CLibraryReader::Stop()
{
    Check("QEL_Stream_StopSessionDevice", QEL_Stream_StopSessionDevice(SessionId, DeviceId));
    WaitForState(StateInitialized, "Initialized after the stop");
}

void CLibraryReader::WaitForState(int wanted, const char* what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs + 5000);
    for (;;)
    {
        const int state = QEL_Stream_GetSessionDeviceState(SessionId, DeviceId);
        if (state == wanted)
            return;
        if (state == StateError)
            throw std::runtime_error(std::string("device in Error waiting for ") + what + ", error code " +
                                     std::to_string(QEL_Stream_GetSessionDeviceError(SessionId, DeviceId)));
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(std::string("device did not reach ") + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::uint64_t CLibraryReader::DrainOnce(std::size_t signals, std::uint64_t& overruns)
{
    std::uint64_t samples = 0;
    for (std::size_t i = 0; i < signals; ++i)
    {
        const int id = static_cast<int>(i);
        unsigned values = 0;
        int code = QEL_Stream_ReadSessionDeviceSignalValues(SessionId, DeviceId, id, Values.data(), ChunkSize, &values);
        if (code == NoData)
            continue;
        if (code == Overrun)
        {
            ++overruns;
            continue;
        }
        Check("QEL_Stream_ReadSessionDeviceSignalValues", code);
        unsigned timestamps = 0;
        code = QEL_Stream_ReadSessionDeviceSignalTimestamps(SessionId, DeviceId, id, Timestamps.data(), values,
                                                            &timestamps);
        if (code == Overrun)
            ++overruns;
        else
            Check("QEL_Stream_ReadSessionDeviceSignalTimestamps", code);
        samples += values;
    }
    return samples;
}
}  // namespace Bench
