/*
 * Measures how fast host threads can read samples out of the library's rings. A run opens one
 * session, connects every device, starts the signals, waits until each device has delivered data,
 * and only then opens the measured window. In that window each thread works on its own SDrain, so
 * the threads share no counters, and the totals are added up after the joins. Connected records
 * the devices to start, drain, stop and finally disconnect. Library errors become exceptions,
 * except for the empty and overrun codes that reading has to expect.
 */
#include "LibraryReader.h"

#include "ResourceUsage.h"

#include <qel_stream.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

namespace Bench
{
namespace
{
constexpr int SessionId = 7;
constexpr int StateInitialized = 0;
constexpr int StateMeasuring = 2;
constexpr int StateError = -2;
constexpr unsigned TimeoutMs = 10000;
// Largest number of samples per read call. A drain's two buffers of 65536 doubles take 512 KiB
// each.
constexpr unsigned ChunkSize = 1 << 16;
// This code and the next are ordinary outcomes of a read, so DrainOnce handles them before it
// passes a code to Check.
constexpr int NoData = -101;
constexpr int Overrun = -103;
constexpr auto IdleWait = std::chrono::microseconds(200);

// Turns any nonzero return code into an exception that names the call.
void Check(const char* call, int code)
{
    if (code != 0)
        throw std::runtime_error(std::string(call) + " failed: return code " + std::to_string(code));
}
}  // namespace

CLibraryReader::CLibraryReader(std::string host, std::vector<std::uint16_t> dataPorts)
    : Host(std::move(host)), DataPorts(std::move(dataPorts))
{
}

// Also cleans up after a run that threw halfway, since Connected holds just the devices whose
// connect call succeeded. Return codes are ignored because a destructor must not throw.
CLibraryReader::~CLibraryReader()
{
    for (const int device : Connected)
        QEL_Stream_DisconnectSessionDevice(SessionId, device);
    QEL_Stream_ExitSession(SessionId);
}

CLibraryReader::SResult CLibraryReader::Run(const std::vector<std::string>& paths, unsigned bufferSeconds,
                                            double seconds, bool threadPerDevice)
{
    Check("QEL_Stream_InitSession", QEL_Stream_InitSession(SessionId));
    // All devices are connected before the first one starts. Device ids are the port's index plus
    // one, and there must be at least one port, as drains[0] is used below.
    for (std::size_t i = 0; i < DataPorts.size(); ++i)
        Connect(static_cast<int>(i) + 1, DataPorts[i]);
    for (const int device : Connected)
        Start(device, paths, bufferSeconds);
    WaitForData(paths.size());

    // Buffers are allocated before the clock and the CPU time are taken, which keeps that cost out
    // of the window.
    std::vector<SDrain> drains = Drains(threadPerDevice);
    const double cpuBefore = CResourceUsage::ProcessCpuSeconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    // The calling thread takes drain 0 itself, so three drains need two extra threads. std::ref
    // makes each thread count in the vector's element and not in a copy.
    for (std::size_t i = 1; i < drains.size(); ++i)
        threads.emplace_back(&CLibraryReader::Drain, std::ref(drains[i]), paths.size(), end);
    Drain(drains[0], paths.size(), end);
    for (auto& thread : threads)
        thread.join();
    SResult result;
    // Taken after the joins, so the window includes the last pass of each thread, which may run
    // past end.
    result.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.CpuSeconds = CResourceUsage::ProcessCpuSeconds() - cpuBefore;
    for (const auto& drain : drains)
    {
        result.Samples += drain.Samples;
        result.Overruns += drain.Overruns;
    }
    for (const int device : Connected)
        Stop(device);
    return result;
}

void CLibraryReader::Connect(int device, std::uint16_t port)
{
    QEL_Stream_Service service{};
    // The structure is zeroed and one byte is held back, so the name stays terminated even if it
    // were cut.
    std::strncpy(service.Name, "daqStream", sizeof(service.Name) - 1);
    service.Port = port;
    Check("QEL_Stream_ConnectSessionDevice",
          QEL_Stream_ConnectSessionDevice(SessionId, device, Host.c_str(), &service, 1, TimeoutMs));
    // Recorded before the wait, so the destructor disconnects the device even if it never reaches
    // the state.
    Connected.push_back(device);
    WaitForState(device, StateInitialized, "Initialized");
}

void CLibraryReader::Start(int device, const std::vector<std::string>& paths, unsigned bufferSeconds)
{
    // The signal id is the index in paths; DrainOnce counts through the same ids.
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        const int id = static_cast<int>(i);
        Check("QEL_Stream_InitSessionDeviceSignal",
              QEL_Stream_InitSessionDeviceSignal(SessionId, device, id, paths[i].c_str()));
        // With 0 the call is left out and the library's own buffer duration applies.
        if (bufferSeconds > 0)
            Check("QEL_Stream_SetSessionDeviceSignalBufferMinDuration",
                  QEL_Stream_SetSessionDeviceSignalBufferMinDuration(SessionId, device, id, bufferSeconds));
    }
    Check("QEL_Stream_StartSessionDevice", QEL_Stream_StartSessionDevice(SessionId, device, 0, TimeoutMs));
    WaitForState(device, StateMeasuring, "Running");
}

void CLibraryReader::Stop(int device)
{
    Check("QEL_Stream_StopSessionDevice", QEL_Stream_StopSessionDevice(SessionId, device));
    WaitForState(device, StateInitialized, "Initialized after the stop");
}

// Polls every 5 ms until the device is in the wanted state. The Error state ends the wait at once,
// and otherwise it gives up after 15 s, 5 s more than the timeout given to the library calls.
void CLibraryReader::WaitForState(int device, int wanted, const char* what)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs + 5000);
    for (;;)
    {
        const int state = QEL_Stream_GetSessionDeviceState(SessionId, device);
        if (state == wanted)
            return;
        if (state == StateError)
            throw std::runtime_error(std::string("device in Error waiting for ") + what + ", error code " +
                                     std::to_string(QEL_Stream_GetSessionDeviceError(SessionId, device)));
        if (Clock::now() > deadline)
            throw std::runtime_error(std::string("device did not reach ") + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Every device has delivered data once this returns; what was read is not counted.
void CLibraryReader::WaitForData(std::size_t signals)
{
    // One deadline for all devices together, not 10 s for each.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    SDrain scratch{{}, std::vector<double>(ChunkSize), std::vector<double>(ChunkSize), 0, 0};
    for (const int device : Connected)
        while (DrainOnce(device, signals, scratch) == 0)
        {
            if (Clock::now() > deadline)
                throw std::runtime_error("library reader: no measurement data within 10 s");
            std::this_thread::sleep_for(IdleWait);
        }
}

// Shares out the connected devices: with three of them, either three drains of one device each or
// one drain holding all three.
std::vector<CLibraryReader::SDrain> CLibraryReader::Drains(bool threadPerDevice) const
{
    std::vector<SDrain> drains(threadPerDevice ? Connected.size() : 1);
    for (std::size_t i = 0; i < Connected.size(); ++i)
        drains[threadPerDevice ? i : 0].Devices.push_back(Connected[i]);
    for (auto& drain : drains)
    {
        drain.Values.resize(ChunkSize);
        drain.Timestamps.resize(ChunkSize);
    }
    return drains;
}

// Passes over the drain's devices until end. The clock is checked between passes only, so a pass
// that has begun is completed.
void CLibraryReader::Drain(SDrain& drain, std::size_t signals, Clock::time_point end)
{
    while (Clock::now() < end)
    {
        std::uint64_t drained = 0;
        for (const int device : drain.Devices)
            drained += DrainOnce(device, signals, drain);
        // An idle host yields the core instead of spinning on empty rings.
        if (drained == 0)
            std::this_thread::sleep_for(IdleWait);
        drain.Samples += drained;
    }
}

// Values and timestamps are read in pairs. An overrun read consumes data but counts none, so after one the
// timestamps are drained as far as the values were, and a timestamps ring that overran (or was emptied by its
// own overrun read) while the values read succeeded counts as an overrun too.
std::uint64_t CLibraryReader::DrainOnce(int device, std::size_t signals, SDrain& drain)
{
    std::uint64_t samples = 0;
    for (std::size_t i = 0; i < signals; ++i)
    {
        const int id = static_cast<int>(i);
        unsigned values = 0;
        int code =
            QEL_Stream_ReadSessionDeviceSignalValues(SessionId, device, id, drain.Values.data(), ChunkSize, &values);
        // An empty values ring leaves the timestamps ring untouched, which keeps the two in step.
        if (code == NoData)
            continue;
        if (code != Overrun)
            Check("QEL_Stream_ReadSessionDeviceSignalValues", code);
        unsigned timestamps = 0;
        // After a good read of 500 values exactly 500 timestamps are fetched; after an overrun the
        // count is no guide, so a full chunk is requested.
        const unsigned wanted = code == Overrun ? ChunkSize : values;
        const int timestampsCode = QEL_Stream_ReadSessionDeviceSignalTimestamps(
            SessionId, device, id, drain.Timestamps.data(), wanted, &timestamps);
        if (code == Overrun || timestampsCode == Overrun || timestampsCode == NoData)
            ++drain.Overruns;
        else
            Check("QEL_Stream_ReadSessionDeviceSignalTimestamps", timestampsCode);
        samples += values;
    }
    return samples;
}
}  // namespace Bench
