#pragma once

#include "DemoOptions.h"
#include "SignalMonitor.h"

#include <qel_stream.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Demo
{
// Runs one measurement through the C interface: connect, declare signals, start, watch, stop, disconnect.
class CDemoHost
{
public:
    explicit CDemoHost(CDemoOptions options);

    // Returns the process exit status: 0 when every signal delivered data without any library error.
    int Run();
    // Async-signal-safe: ends the measurement at the next poll.
    static void RequestStop();

private:
    using Clock = std::chrono::steady_clock;

    bool Connect();
    // Names each requested path that the device's list of offered paths lacks.
    void ShowMissingPaths();
    bool DeclareSignals();
    bool Start();
    void Measure();
    void Stop();
    void Disconnect();
    bool WaitForState(const std::function<bool(int)>& reached, const char* what);
    bool Check(const char* call, int code);
    bool DeviceInError();
    static QEL_Stream_Info DeviceError();
    void DrainAll();
    void ShowView(Clock::duration elapsed);
    void ShowSummary() const;
    bool Succeeded() const;
    static const char* StateName(int state);

    CDemoOptions Options;
    std::vector<CSignalMonitor> Monitors;
    unsigned LibraryErrors = 0;
    bool Connected = false;
    bool Interactive = false;
};
}  // namespace Demo
