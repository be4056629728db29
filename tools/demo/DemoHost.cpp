/*
 * Runs one measurement on one device through the QEL_Stream calls, prints a live view and a
 * summary, and turns the outcome into an exit status. Run chains session, connect, declare and
 * start, so that a step happens only if the one before succeeded, while the disconnect, the
 * session exit and the summary follow in either case. Device state is learned by polling, both
 * while waiting for a state and while measuring. Failures collect in LibraryErrors and in the
 * error counts of the monitors, and Succeeded judges them together at the end.
 */
#include "DemoHost.h"

#include <qel_stream.h>

#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace Demo
{
namespace
{
constexpr int SessionId = 1;
constexpr int DeviceId = 1;
// State codes compared with what QEL_Stream_GetSessionDeviceState returns, so they must stay equal
// to the library's numbers.
constexpr int StateIdle = -5;
constexpr int StateInitialized = 0;
constexpr int StatePrepared = 1;
constexpr int StateMeasuring = 2;
constexpr int StateError = -2;
constexpr int StateNotFound = -3;
constexpr auto PollInterval = std::chrono::milliseconds(20);
constexpr auto ViewInterval = std::chrono::seconds(1);

// Namespace scope rather than a member, because the signal handler that sets it has no CDemoHost
// to reach.
std::atomic<bool> g_StopRequested{false};
}  // namespace

CDemoHost::CDemoHost(CDemoOptions options) : Options(std::move(options)), Interactive(isatty(STDOUT_FILENO) != 0)
{
    // Reads the member, since the parameter has been moved from. The index becomes the signal id:
    // the list ai/0, ai/1 gives the ids 0 and 1.
    for (std::size_t i = 0; i < Options.Signals.size(); ++i)
        Monitors.emplace_back(SessionId, DeviceId, static_cast<int>(i), Options.Signals[i]);
}

void CDemoHost::RequestStop()
{
    g_StopRequested.store(true);
}

int CDemoHost::Run()
{
    // The && stops at the first failure, so Measure and Stop run only after a successful start.
    // The cleanup below runs regardless, and its own failures still reach the exit status because
    // Succeeded is asked last.
    if (Check("QEL_Stream_InitSession", QEL_Stream_InitSession(SessionId)) && Connect() && DeclareSignals() && Start())
    {
        Measure();
        Stop();
    }
    Disconnect();
    Check("QEL_Stream_ExitSession", QEL_Stream_ExitSession(SessionId));
    QEL_Stream_Exit();
    ShowSummary();
    return Succeeded() ? 0 : 1;
}

bool CDemoHost::Succeeded() const
{
    if (LibraryErrors != 0)
        return false;
    for (const auto& monitor : Monitors)
        if (monitor.GetErrors() != 0 || monitor.GetSamples() == 0)
            return false;
    return true;
}

bool CDemoHost::Connect()
{
    QEL_Stream_Service service{};
    std::strncpy(service.Name, "daqStream", sizeof(service.Name) - 1);
    service.Port = Options.DataPort;
    std::printf("Connecting to %s, data port %u ...\n", Options.Device.c_str(), static_cast<unsigned>(service.Port));
    Connected = Check(
        "QEL_Stream_ConnectSessionDevice",
        QEL_Stream_ConnectSessionDevice(SessionId, DeviceId, Options.Device.c_str(), &service, 1, Options.TimeoutMs));
    // Connected stays true when the wait fails, so Disconnect still ends a connection whose call
    // had succeeded.
    return Connected && WaitForState([](int state) { return state == StateInitialized; }, "Initialized");
}

void CDemoHost::ShowMissingPaths()
{
    std::size_t maxNum = 0;
    std::size_t available = 0;
    // A null buffer with capacity 0 asks only for the number of paths, which sizes the array for
    // the second call. A failure of either call just drops the hint and is not counted as an
    // error.
    if (QEL_Stream_ReadSessionDeviceSignalPathsList(SessionId, DeviceId, nullptr, &maxNum, &available) != 0)
        return;
    // A device that lists no paths has every signal subscribed; one that lists paths, only those.
    if (available == 0)
        return;
    const std::unique_ptr<char[][128]> paths(new char[available][128]);
    maxNum = available;
    if (QEL_Stream_ReadSessionDeviceSignalPathsList(SessionId, DeviceId, paths.get(), &maxNum, &available) != 0)
        return;
    std::set<std::string> offered;
    for (std::size_t i = 0; i < maxNum; ++i)
        offered.emplace(paths[i]);
    for (const auto& monitor : Monitors)
        if (offered.count(monitor.GetPath()) == 0)
            std::printf("The device does not offer %s; it will deliver no data\n", monitor.GetPath().c_str());
}

bool CDemoHost::DeclareSignals()
{
    ShowMissingPaths();
    for (const auto& monitor : Monitors)
    {
        const int id = monitor.GetSignalId();
        if (!Check("QEL_Stream_InitSessionDeviceSignal",
                   QEL_Stream_InitSessionDeviceSignal(SessionId, DeviceId, id, monitor.GetPath().c_str())))
            return false;
        if (Options.BufferSeconds > 0 &&
            !Check("QEL_Stream_SetSessionDeviceSignalBufferMinDuration",
                   QEL_Stream_SetSessionDeviceSignalBufferMinDuration(SessionId, DeviceId, id, Options.BufferSeconds)))
            return false;
    }
    return true;
}

bool CDemoHost::Start()
{
    std::printf("Starting %zu signal(s) ...\n", Monitors.size());
    return Check("QEL_Stream_StartSessionDevice",
                 QEL_Stream_StartSessionDevice(SessionId, DeviceId, 0, Options.TimeoutMs)) &&
           WaitForState([](int state) { return state == StateMeasuring; }, "Measuring");
}

void CDemoHost::Measure()
{
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(Options.DurationSeconds);
    auto nextView = start + ViewInterval;
    std::printf("Waiting for data ...\n");
    std::fflush(stdout);
    // The stop flag is looked at once per poll, so a request takes effect after the current sleep
    // and drain. A duration of 0 leaves the flag and a device error as the only ways out.
    while (!g_StopRequested.load() && (Options.DurationSeconds == 0 || Clock::now() < end))
    {
        std::this_thread::sleep_for(PollInterval);
        if (DeviceInError())
            return;
        DrainAll();
        if (Clock::now() >= nextView)
        {
            ShowView(Clock::now() - start);
            // A fixed step, not one from the current time, keeps the views due at 1 s, 2 s, 3 s
            // after the start although each is noticed a little late.
            nextView += ViewInterval;
        }
    }
}

void CDemoHost::Stop()
{
    // A device in Error, its error already shown, is left as it is: only a measuring one can stop.
    if (QEL_Stream_GetSessionDeviceState(SessionId, DeviceId) != StateMeasuring)
        return;
    std::printf("Stopping ...\n");
    if (Check("QEL_Stream_StopSessionDevice", QEL_Stream_StopSessionDevice(SessionId, DeviceId)))
        WaitForState([](int state) { return state == StateInitialized; }, "Initialized");
}

void CDemoHost::Disconnect()
{
    if (Connected)
        Check("QEL_Stream_DisconnectSessionDevice", QEL_Stream_DisconnectSessionDevice(SessionId, DeviceId));
    Connected = false;
}

// Polls until reached accepts the state. A failed device or a passed deadline gives false, with
// the reason printed and counted as a library error. With the default time-out of 10000 ms the
// deadline is 15 s after the call.
bool CDemoHost::WaitForState(const std::function<bool(int)>& reached, const char* what)
{
    // The library's own time-outs end a stuck connect or start in Error; this is only a backstop.
    const auto deadline = Clock::now() + std::chrono::milliseconds(Options.TimeoutMs) + std::chrono::seconds(5);
    for (;;)
    {
        const int state = QEL_Stream_GetSessionDeviceState(SessionId, DeviceId);
        if (reached(state))
            return true;
        if (state == StateError || state == StateNotFound)
        {
            DeviceInError();
            return false;
        }
        if (Clock::now() >= deadline)
        {
            std::fprintf(stderr, "Device did not reach %s (state %s)\n", what, StateName(state));
            ++LibraryErrors;
            return false;
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

// Turns a return code into a bool, so that calls can be chained with &&, and prints and counts a
// failure on the way.
bool CDemoHost::Check(const char* call, int code)
{
    if (code == 0)
        return true;
    std::fprintf(stderr, "%s failed: return code %d\n", call, code);
    ++LibraryErrors;
    return false;
}

// Counts an error on each call that finds the device failed, so a caller must leave its loop on
// true rather than ask again.
bool CDemoHost::DeviceInError()
{
    const int state = QEL_Stream_GetSessionDeviceState(SessionId, DeviceId);
    if (state != StateError && state != StateNotFound)
        return false;
    const QEL_Stream_Info error = DeviceError();
    std::fprintf(stderr, "Device in %s, error %d: %s\n", StateName(state), error.Code, error.Text);
    ++LibraryErrors;
    return true;
}

QEL_Stream_Info CDemoHost::DeviceError()
{
    // The device's own error, else the first error of a signal's read; {0, ""} when there is none.
    QEL_Stream_Info error{};
    QEL_Stream_ReadSessionDeviceErrorInfo(SessionId, DeviceId, &error);
    return error;
}

void CDemoHost::DrainAll()
{
    for (auto& monitor : Monitors)
    {
        const int code = monitor.Drain();
        // The monitor has counted this error itself, so LibraryErrors is left alone and the total
        // does not hold it twice. The loop goes on, so one failing signal does not keep the others
        // from being read.
        if (code != 0)
            std::fprintf(stderr, "Reading %s failed: return code %d (%s)\n", monitor.GetPath().c_str(), code,
                         DeviceError().Text);
    }
}

void CDemoHost::ShowView(Clock::duration elapsed)
{
    const int state = QEL_Stream_GetSessionDeviceState(SessionId, DeviceId);
    const QEL_Stream_Info error = DeviceError();
    // Moves the cursor to the top left and clears the screen, so the view redraws in place on a
    // terminal; output to a pipe or file stays plain lines.
    if (Interactive)
        std::printf("\033[H\033[J");
    std::printf("%6.1f s  device %s  state %s  error %d%s%s\n", std::chrono::duration<double>(elapsed).count(),
                Options.Device.c_str(), StateName(state), error.Code, error.Code != 0 ? " " : "", error.Text);
    std::printf("  %-28s %12s %12s %14s %16s %8s\n", "signal", "samples", "rate [Hz]", "last value", "last time [s]",
                "fill");
    for (auto& monitor : Monitors)
    {
        std::printf("  %-28s %12" PRIu64 " %12.1f %14.6g %16.6f %8u\n", monitor.GetPath().c_str(), monitor.GetSamples(),
                    monitor.GetWindowRate(), monitor.GetLastValue(), monitor.GetLastTimestamp(),
                    monitor.GetFillLevel());
        // Comes after the rate is printed, so each view shows the rate since the one before.
        monitor.StartWindow();
    }
    std::fflush(stdout);
}

void CDemoHost::ShowSummary() const
{
    std::uint64_t samples = 0;
    std::uint64_t gaps = 0;
    // Starts from the errors that belong to no signal, so the total can exceed the column above
    // it: 1 library error and signals with 0 and 2 give 3.
    std::uint64_t errors = LibraryErrors;
    std::printf("\nSummary\n  %-28s %12s %8s %8s\n", "signal", "samples", "gaps", "errors");
    for (const auto& monitor : Monitors)
    {
        std::printf("  %-28s %12" PRIu64 " %8" PRIu64 " %8" PRIu64 "\n", monitor.GetPath().c_str(),
                    monitor.GetSamples(), monitor.GetGaps(), monitor.GetErrors());
        samples += monitor.GetSamples();
        gaps += monitor.GetGaps();
        errors += monitor.GetErrors();
    }
    std::printf("  %-28s %12" PRIu64 " %8" PRIu64 " %8" PRIu64 "\n", "total", samples, gaps, errors);
    std::printf("%s\n", Succeeded() ? "Measurement complete."
                                    : "Measurement FAILED (library errors or a signal without data).");
}

const char* CDemoHost::StateName(int state)
{
    switch (state)
    {
    case StateIdle:
        return "Idle";
    case StateInitialized:
        return "Initialized";
    case StatePrepared:
        return "Start/StopPrepared";
    case StateMeasuring:
        return "Measuring";
    case StateError:
        return "Error";
    case StateNotFound:
        return "NotFound";
    default:
        return "Unknown";
    }
}
}  // namespace Demo
