// End-to-end ingest: simulated devices stream as fast as they can over loopback, first into plain TCP readers
// (the machine's limit, one thread per device), then through the library into one session of those devices
// drained by host threads. Prints one line of figures per run.
#include "DevsimProcess.h"
#include "LibraryReader.h"
#include "PlainReader.h"
#include "ResourceUsage.h"

#include <qel_stream.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Announced rate of every streamed signal; it sizes the rings and the simulator's blocks (full ones).
constexpr unsigned SignalRate = 1000000;

// Settings of one run with their defaults; both phases get the same ones, so that their figures
// can be compared.
struct SOptions
{
    std::string Devsim = QEL_DEVSIM_PROGRAM;
    double Seconds = 5.0;
    unsigned Signals = 1;
    unsigned Devices = 1;
    bool ThreadPerDevice = true;
    unsigned BufferSeconds = 2;
    std::string ValueType = "u32";
};

// Totals of one phase over all its devices. The plain phase leaves Overruns and PeakKiB at zero,
// since only the library phase fills them.
struct SPhase
{
    std::uint64_t Samples = 0;
    // Bytes of sample values. The library phase derives them from the sample count, because the
    // host reads doubles whatever the type on the wire.
    std::uint64_t PayloadBytes = 0;
    double Seconds = 0.0;
    double CpuSeconds = 0.0;
    std::uint64_t Overruns = 0;
    std::uint64_t PeakKiB = 0;
};

void PrintUsage(const char* program)
{
    std::printf("Usage: %s [--devsim PATH] [--seconds S] [--signals N] [--devices N] [--threads per-device|one]\n"
                "          [--buffer S] [--type T]\n"
                "Streams from qelstream-devsim processes on 127.0.0.1 into plain TCP readers and then into the\n"
                "library, and prints one line: samples per second, MB/s and CPU ns per sample (CPU of the whole\n"
                "process over the measured window) of both, their ratio, the library's overruns and peak memory.\n"
                "  --devsim PATH  simulator program (default: the one of this build)\n"
                "  --seconds S    length of each measured window (default 5)\n"
                "  --signals N    number of signals streamed by each device (default 1)\n"
                "  --devices N    number of simulator processes, one device each in one session (default 1)\n"
                "  --threads T    host threads draining the library: one per device, or one (default per-device)\n"
                "  --buffer S     minimum ring duration per signal in seconds (default 2)\n"
                "  --type T       value type of the \"V\" records: u32 s32 real32 u64 s64 real64 (default u32)\n",
                program);
}

// Reads the arguments as pairs of option and value, except for the help options, which print the
// usage and end the process at once. A missing value, an unknown option or a number that cannot be
// parsed leaves as an exception, which main reports.
SOptions ParseOptions(int argc, char** argv)
{
    SOptions options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
        {
            PrintUsage(argv[0]);
            std::exit(0);
        }
        if (i + 1 >= argc)
            throw std::invalid_argument(option + ": value missing");
        // Advances i past the value, so the loop continues with the next option.
        const std::string value = argv[++i];
        if (option == "--devsim")
            options.Devsim = value;
        else if (option == "--seconds")
            options.Seconds = std::stod(value);
        else if (option == "--signals")
            options.Signals = static_cast<unsigned>(std::stoul(value));
        else if (option == "--devices")
            options.Devices = static_cast<unsigned>(std::stoul(value));
        else if (option == "--threads" && (value == "per-device" || value == "one"))
            options.ThreadPerDevice = value == "per-device";
        else if (option == "--buffer")
            options.BufferSeconds = static_cast<unsigned>(std::stoul(value));
        else if (option == "--type")
            options.ValueType = value;
        else
            throw std::invalid_argument("unknown option: " + option);
    }
    // Later code relies on this: the library reader drains at least one device, and the wait for
    // data needs at least one signal to read.
    if (options.Signals == 0 || options.Devices == 0 || options.Seconds <= 0.0)
        throw std::invalid_argument("--signals, --devices and --seconds must be positive");
    return options;
}

// Size in bytes of one value on the wire, taken from the type name: "real64" contains "64" and
// gives 8, while "u32" gives 4.
std::uint64_t ValueSize(const std::string& valueType)
{
    return valueType.find("64") != std::string::npos ? 8 : 4;
}

// The simulator announces these paths and both readers ask for them, so all sides must get them
// from here. Two signals of type u32 give "bench/u32_0" and "bench/u32_1".
std::vector<std::string> SignalPaths(const SOptions& options)
{
    std::vector<std::string> paths;
    for (unsigned i = 0; i < options.Signals; ++i)
        paths.push_back("bench/" + options.ValueType + "_" + std::to_string(i));
    return paths;
}

// Builds one --signal argument per path, with rate, value type, pattern and byte order joined by
// colons, such as "bench/u32_0:1000000:u32:V:little". Every device gets the same list, so the
// devices differ only in their port.
std::vector<std::string> DevsimArguments(const SOptions& options)
{
    std::vector<std::string> arguments = {"--fast"};
    for (const auto& path : SignalPaths(options))
    {
        arguments.push_back("--signal");
        arguments.push_back(path + ":" + std::to_string(SignalRate) + ":" + options.ValueType + ":V:little");
    }
    return arguments;
}

// One simulator process per device.
std::vector<std::unique_ptr<Bench::CDevsimProcess>> StartDevices(const SOptions& options)
{
    std::vector<std::unique_ptr<Bench::CDevsimProcess>> devices;
    for (unsigned i = 0; i < options.Devices; ++i)
        devices.push_back(std::make_unique<Bench::CDevsimProcess>(options.Devsim, DevsimArguments(options)));
    return devices;
}

// Measures the plain TCP readers, with one thread per device whatever --threads says. The
// simulators live until the function returns and are stopped before the library phase starts its
// own.
SPhase RunPlain(const SOptions& options)
{
    const auto devices = StartDevices(options);
    // Sized before the threads start, so each thread writes its own element and nothing is
    // reallocated under them.
    std::vector<Bench::CPlainReader::SResult> results(devices.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < devices.size(); ++i)
        threads.emplace_back([&options, &devices, &results, i] {
            Bench::CPlainReader reader("127.0.0.1", devices[i]->GetDataPort());
            results[i] = reader.Run(SignalPaths(options), options.Seconds);
        });
    for (auto& thread : threads)
        thread.join();
    SPhase phase;
    for (const auto& result : results)
    {
        phase.Samples += result.Samples;
        phase.PayloadBytes += result.PayloadBytes;
        phase.CpuSeconds += result.CpuSeconds;
        // The readers run side by side, so samples add up but time does not. Windows of 5.0 s and
        // 5.1 s with 100 and 102 million samples count as 202 million in 5.1 s, about 39.6 million
        // per second.
        phase.Seconds = std::max(phase.Seconds, result.Seconds);
    }
    return phase;
}

// Measures the library on fresh simulators. The reader is declared after the devices and so is
// destroyed first, which lets it disconnect while the simulators still run.
SPhase RunLibrary(const SOptions& options)
{
    const auto devices = StartDevices(options);
    std::vector<std::uint16_t> ports;
    for (const auto& device : devices)
        ports.push_back(device->GetDataPort());
    // Comes after the plain phase and before the reader is built, so that the peak taken at the
    // end is that of the library phase.
    Bench::CResourceUsage::ResetPeakResident();
    Bench::CLibraryReader reader("127.0.0.1", ports);
    const auto result =
        reader.Run(SignalPaths(options), options.BufferSeconds, options.Seconds, options.ThreadPerDevice);
    SPhase phase;
    phase.Samples = result.Samples;
    phase.PayloadBytes = result.Samples * ValueSize(options.ValueType);
    phase.Seconds = result.Seconds;
    phase.CpuSeconds = result.CpuSeconds;
    phase.Overruns = result.Overruns;
    phase.PeakKiB = Bench::CResourceUsage::PeakResidentKiB();
    return phase;
}

// Rate over the phase's window, or 0 for an empty window instead of a division by zero.
double PerSecond(double amount, const SPhase& phase)
{
    return phase.Seconds > 0 ? amount / phase.Seconds : 0.0;
}

// CPU time per sample: 2 CPU seconds for 400 million samples are 5 ns. Without samples the result
// is 0.
double CpuNanoseconds(const SPhase& phase)
{
    return phase.Samples > 0 ? phase.CpuSeconds * 1e9 / static_cast<double>(phase.Samples) : 0.0;
}

// Prints both phases as key=value pairs on a single line. MBps and Msps count in units of
// 1,000,000, whereas rss_MiB divides KiB by 1024. The ratio compares payload rates, so 600 MB/s
// through the library against 800 MB/s plain prints 0.750.
void PrintFigures(const SOptions& options, const SPhase& plain, const SPhase& library)
{
    const double plainRate = PerSecond(static_cast<double>(plain.PayloadBytes), plain);
    const double libraryRate = PerSecond(static_cast<double>(library.PayloadBytes), library);
    std::printf("signals=%u devices=%u threads=%s type=%s seconds=%.1f"
                " plain_Msps=%.1f plain_MBps=%.0f plain_cpu_ns=%.2f"
                " library_Msps=%.1f library_MBps=%.0f library_cpu_ns=%.2f ratio=%.3f overruns=%llu rss_MiB=%.0f\n",
                options.Signals, options.Devices, options.ThreadPerDevice ? "per-device" : "one",
                options.ValueType.c_str(), options.Seconds, PerSecond(static_cast<double>(plain.Samples), plain) / 1e6,
                plainRate / 1e6, CpuNanoseconds(plain), PerSecond(static_cast<double>(library.Samples), library) / 1e6,
                libraryRate / 1e6, CpuNanoseconds(library), plainRate > 0 ? libraryRate / plainRate : 0.0,
                static_cast<unsigned long long>(library.Overruns), static_cast<double>(library.PeakKiB) / 1024.0);
}
}  // namespace

// Runs the phases one after the other, so that they do not compete for the CPU. Figures are
// printed only when both have succeeded; a standard exception ends the run with a message on
// stderr and exit code 1.
int main(int argc, char** argv)
{
    try
    {
        const SOptions options = ParseOptions(argc, argv);
        const SPhase plain = RunPlain(options);
        const SPhase library = RunLibrary(options);
        // By now RunLibrary has returned, and its reader has disconnected the devices and left the
        // session.
        QEL_Stream_Exit();
        PrintFigures(options, plain, library);
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "qelstream-bench-e2e: %s\n", error.what());
        return 1;
    }
}
