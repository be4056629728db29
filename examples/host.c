/* A small host of the QEL Stream library: connects to one device, measures two of its signals for a
   few seconds, prints what it reads and how the device's state changes, stops and exits.
   Usage: host [IP [PORT [SECONDS]]] (defaults: 127.0.0.1, data port 7411, 3 seconds); --help.
   Exit status 0 when both signals delivered data and no call or device reported an error. */

#define _POSIX_C_SOURCE 200809L

#include <qel_stream.h>

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum
{
    SessionId = 1,
    DeviceId = 1,
    NumSignals = 2,
    BatchSize = 512,
    ConnectTimeoutMs = 5000,
    StartTimeoutMs = 5000,
    PollMs = 20,
    ReadMs = 100
};

/* Codes of QEL_Stream_GetSessionDeviceState. */
enum
{
    StateIdle = -5,
    StateNotFound = -3,
    StateError = -2,
    StateInitialized = 0,
    StatePrepared = 1,
    StateMeasuring = 2
};

/* What the host has read of one signal so far. */
typedef struct Signal
{
    const char* Path;
    unsigned long Count;
    double LastValue;
    double LastTimestamp;
} Signal;

static Signal g_Signals[NumSignals] = {{"ai/0", 0, 0.0, 0.0}, {"ai/1", 0, 0.0, 0.0}};
static int g_Errors = 0;

static double Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static void SleepMs(long ms)
{
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

static const char* StateName(int state)
{
    switch (state)
    {
    case StateIdle:
        return "Idle";
    case StateNotFound:
        return "not found";
    case StateError:
        return "Error";
    case StateInitialized:
        return "Initialized";
    case StatePrepared:
        return "start or stop prepared";
    case StateMeasuring:
        return "Measuring";
    default:
        return "unknown";
    }
}

/* Returns 1 when the call succeeded; prints and counts a failure. */
static int Check(const char* call, int code)
{
    if (code == 0)
        return 1;
    fprintf(stderr, "%s failed: return code %d\n", call, code);
    ++g_Errors;
    return 0;
}

/* The device's own error, else the first error of a signal's read, as a return code with its text:
   {0, ""} when there is none, {-1, "General streaming error"} for a device that is gone. */
static QEL_Stream_Info DeviceError(void)
{
    QEL_Stream_Info error;
    memset(&error, 0, sizeof(error));
    QEL_Stream_ReadSessionDeviceErrorInfo(SessionId, DeviceId, &error);
    return error;
}

/* Prints the device's error when it is in Error (or gone); returns 1 then. */
static int DeviceFailed(int state)
{
    if (state != StateError && state != StateNotFound)
        return 0;
    const QEL_Stream_Info error = DeviceError();
    fprintf(stderr, "device %s, error %d: %s\n", StateName(state), error.Code, error.Text);
    ++g_Errors;
    return 1;
}

/* Connecting, starting and stopping return at once; the device then moves through its states on the
   library's worker threads. Polls the state, printing each change, until it is the wanted one. */
static int WaitForState(int wanted, double seconds)
{
    const double end = Now() + seconds;
    int shown = INT_MIN; /* no state shown yet */
    for (;;)
    {
        const int state = QEL_Stream_GetSessionDeviceState(SessionId, DeviceId);
        if (state != shown)
            printf("state: %s\n", StateName(state));
        shown = state;
        if (state == wanted)
            return 1;
        if (DeviceFailed(state))
            return 0;
        if (Now() >= end)
        {
            fprintf(stderr, "the device did not become %s within %.0f s\n", StateName(wanted), seconds);
            ++g_Errors;
            return 0;
        }
        SleepMs(PollMs);
    }
}

/* Reads what is buffered for one signal: values and timestamps come in pairs, so the same number of each. */
static int ReadSignal(int sigId)
{
    double values[BatchSize];
    double timestamps[BatchSize];
    Signal* signal = &g_Signals[sigId];
    unsigned available = QEL_Stream_GetSessionDeviceSignalMinMeasurements(SessionId, DeviceId, sigId);
    while (available > 0)
    {
        const unsigned wanted = available < BatchSize ? available : BatchSize;
        unsigned numValues = 0;
        unsigned numTimestamps = 0;
        if (!Check("QEL_Stream_ReadSessionDeviceSignalValues",
                   QEL_Stream_ReadSessionDeviceSignalValues(SessionId, DeviceId, sigId, values, wanted, &numValues)) ||
            !Check("QEL_Stream_ReadSessionDeviceSignalTimestamps",
                   QEL_Stream_ReadSessionDeviceSignalTimestamps(SessionId, DeviceId, sigId, timestamps, numValues,
                                                                &numTimestamps)))
            return 0;
        if (numValues == 0)
            return 1;
        if (numTimestamps != numValues)
        {
            fprintf(stderr, "%s: %u values but %u timestamps\n", signal->Path, numValues, numTimestamps);
            ++g_Errors;
            return 0;
        }
        signal->Count += numValues;
        signal->LastValue = values[numValues - 1];
        signal->LastTimestamp = timestamps[numValues - 1];
        available -= numValues;
    }
    return 1;
}

static void ShowSignals(double elapsed)
{
    printf("%5.1f s", elapsed);
    for (int i = 0; i < NumSignals; ++i)
        printf("  %s: %lu values, last %g at %.6f s", g_Signals[i].Path, g_Signals[i].Count, g_Signals[i].LastValue,
               g_Signals[i].LastTimestamp);
    printf("\n");
    fflush(stdout);
}

/* Polls both signals for the given time, showing a line per second. */
static void Measure(double seconds)
{
    const double start = Now();
    double nextLine = start + 1.0;
    while (Now() - start < seconds)
    {
        SleepMs(ReadMs);
        if (DeviceFailed(QEL_Stream_GetSessionDeviceState(SessionId, DeviceId)))
            return;
        for (int i = 0; i < NumSignals; ++i)
            if (!ReadSignal(i))
                return;
        if (Now() >= nextLine)
        {
            ShowSignals(Now() - start);
            nextLine += 1.0;
        }
    }
}

static int Connect(const char* address, unsigned port)
{
    QEL_Stream_Service service;
    memset(&service, 0, sizeof(service));
    strncpy(service.Name, "daqStream", sizeof(service.Name) - 1);
    service.Port = (uint16_t)port;
    printf("connecting to %s, data port %u\n", address, port);
    return Check("QEL_Stream_ConnectSessionDevice",
                 QEL_Stream_ConnectSessionDevice(SessionId, DeviceId, address, &service, 1, ConnectTimeoutMs)) &&
           WaitForState(StateInitialized, 10.0);
}

static int DeclareSignals(void)
{
    for (int i = 0; i < NumSignals; ++i)
        if (!Check("QEL_Stream_InitSessionDeviceSignal",
                   QEL_Stream_InitSessionDeviceSignal(SessionId, DeviceId, i, g_Signals[i].Path)))
            return 0;
    return 1;
}

static int Start(void)
{
    printf("starting\n");
    return Check("QEL_Stream_StartSessionDevice",
                 QEL_Stream_StartSessionDevice(SessionId, DeviceId, 0, StartTimeoutMs)) &&
           WaitForState(StateMeasuring, 10.0);
}

/* A device in Error (its error already shown) is left as it is: only a measuring one can stop. */
static void Stop(void)
{
    if (QEL_Stream_GetSessionDeviceState(SessionId, DeviceId) != StateMeasuring)
        return;
    printf("stopping\n");
    if (Check("QEL_Stream_StopSessionDevice", QEL_Stream_StopSessionDevice(SessionId, DeviceId)))
        WaitForState(StateInitialized, 10.0);
}

static void ShowDeviceError(void)
{
    const QEL_Stream_Info error = DeviceError();
    if (error.Code == 0)
    {
        printf("device error: none\n");
        return;
    }
    printf("device error %d: %s\n", error.Code, error.Text);
    ++g_Errors;
}

/* The run succeeded when nothing failed and every signal delivered data. */
static int Summary(void)
{
    int ok = g_Errors == 0;
    for (int i = 0; i < NumSignals; ++i)
    {
        printf("%s: %lu values\n", g_Signals[i].Path, g_Signals[i].Count);
        if (g_Signals[i].Count == 0)
            ok = 0;
    }
    printf("%s\n", ok ? "done" : "FAILED");
    return ok ? 0 : 1;
}

static const char Usage[] = "Usage: host [IP [PORT [SECONDS]]]\n"
                            "Measures ai/0 and ai/1 of the device at IP (default 127.0.0.1) whose data stream\n"
                            "listens on PORT (1 to 65535, default 7411) for SECONDS (above 0, default 3).\n";

/* Parses the command line; returns 1 when it is usable, else prints why with the usage and returns 0. */
static int ParseArguments(int argc, char** argv, const char** address, unsigned* port, double* seconds)
{
    if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0))
    {
        fputs(Usage, stdout);
        exit(0);
    }
    if (argc > 4)
    {
        fprintf(stderr, "too many arguments\n%s", Usage);
        return 0;
    }
    char* end = NULL;
    if (argc > 1)
        *address = argv[1];
    if (argc > 2)
    {
        const unsigned long value = strtoul(argv[2], &end, 10);
        if (argv[2][0] < '0' || argv[2][0] > '9' || *end != '\0' || value < 1 || value > 65535)
        {
            fprintf(stderr, "the port must be a number from 1 to 65535, not \"%s\"\n%s", argv[2], Usage);
            return 0;
        }
        *port = (unsigned)value;
    }
    if (argc > 3)
    {
        *seconds = strtod(argv[3], &end);
        if (end == argv[3] || *end != '\0' || !(*seconds > 0.0) || !isfinite(*seconds))
        {
            fprintf(stderr, "the seconds must be a finite number above 0, not \"%s\"\n%s", argv[3], Usage);
            return 0;
        }
    }
    return 1;
}

int main(int argc, char** argv)
{
    const char* address = "127.0.0.1";
    unsigned port = 7411u;
    double seconds = 3.0;
    if (!ParseArguments(argc, argv, &address, &port, &seconds))
        return 2;
    setvbuf(stdout, NULL, _IOLBF, 0); /* keeps the progress lines in order with the errors on stderr */

    if (Check("QEL_Stream_InitSession", QEL_Stream_InitSession(SessionId)))
    {
        if (Connect(address, port) && DeclareSignals() && Start())
        {
            Measure(seconds);
            Stop();
        }
        ShowDeviceError();
        /* Waits until the session's devices are idle, then removes them with the session. */
        Check("QEL_Stream_ExitSession", QEL_Stream_ExitSession(SessionId));
    }
    QEL_Stream_Exit();
    return Summary();
}
