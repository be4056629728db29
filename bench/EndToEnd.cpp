// End-to-end ingest: the simulated device streams as fast as it can over loopback, first into a plain TCP
// reader (the machine's limit), then through the library into one device drained by a host thread.
#include "DevsimProcess.h"
#include "LibraryReader.h"
#include "PlainReader.h"
#include "ResourceUsage.h"

#include <qel_stream.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Announced rate of every streamed signal; it sizes the rings and the simulator's blocks (full ones).
constexpr unsigned SignalRate = 1000000;

struct SOptions
{
    std::string Devsim = QEL_DEVSIM_PROGRAM;
    double Seconds = 5.0;
    unsigned Signals = 1;
    unsigned BufferSeconds = 2;
    std::string ValueType = "u32";
};

struct SPhase
{
    const char* Name;
    std::uint64_t Samples;
    std::uint64_t PayloadBytes;
    double Seconds;
    double CpuSeconds;
    std::uint64_t PeakKiB;
};

void PrintUsage(const char* program)
{
    std::printf("Usage: %s [--devsim PATH] [--seconds S] [--signals N] [--buffer S] [--type T]\n"
                "Streams from qelstream-devsim on 127.0.0.1 into a plain TCP reader and then into the library,\n"
                "and prints samples per second, CPU per sample and peak memory of both.\n"
                "  --devsim PATH  simulator program (default: the one of this build)\n"
                "  --seconds S    length of each measured window (default 5)\n"
                "  --signals N    number of signals streamed (default 1)\n"
                "  --buffer S     minimum ring duration per signal in seconds (default 2)\n"
                "  --type T       value type of the \"V\" records: u32 s32 real32 u64 s64 real64 (default u32)\n",
                program);
}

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
        const std::string value = argv[++i];
        if (option == "--devsim")
            options.Devsim = value;
        else if (option == "--seconds")
            options.Seconds = std::stod(value);
        else if (option == "--signals")
            options.Signals = static_cast<unsigned>(std::stoul(value));
        else if (option == "--buffer")
            options.BufferSeconds = static_cast<unsigned>(std::stoul(value));
        else if (option == "--type")
            options.ValueType = value;
        else
            throw std::invalid_argument("unknown option: " + option);
    }
    if (options.Signals == 0 || options.Seconds <= 0.0)
        throw std::invalid_argument("--signals and --seconds must be positive");
    return options;
}

std::uint64_t ValueSize(const std::string& valueType)
{
    return valueType.find("64") != std::string::npos ? 8 : 4;
}

std::vector<std::string> SignalPaths(const SOptions& options)
{
    std::vector<std::string> paths;
    for (unsigned i = 0; i < options.Signals; ++i)
        paths.push_back("bench/" + options.ValueType + "_" + std::to_string(i));
    return paths;
}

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

SPhase RunPlain(const SOptions& options)
{
    Bench::CDevsimProcess devsim(options.Devsim, DevsimArguments(options));
    Bench::CResourceUsage usage;
    usage.Begin();
    Bench::CPlainReader reader("127.0.0.1", devsim.GetDataPort());
    const auto result = reader.Run(SignalPaths(options), options.Seconds);
    return {"plain TCP reader",           result.Samples,
            result.PayloadBytes,          result.Seconds,
            usage.CpuSecondsSinceBegin(), Bench::CResourceUsage::PeakResidentKiB()};
}

SPhase RunLibrary(const SOptions& options)
{
    Bench::CDevsimProcess devsim(options.Devsim, DevsimArguments(options));
    Bench::CResourceUsage usage;
    usage.Begin();
    Bench::CLibraryReader reader("127.0.0.1", devsim.GetDataPort());
    const auto result = reader.Run(SignalPaths(options), options.BufferSeconds, options.Seconds);
    if (result.Overruns != 0)
        std::printf("library: %llu ring overrun(s) while draining\n", static_cast<unsigned long long>(result.Overruns));
    return {"library (1 device)",
            result.Samples,
            result.Samples * ValueSize(options.ValueType),
            result.Seconds,
            usage.CpuSecondsSinceBegin(),
            Bench::CResourceUsage::PeakResidentKiB()};
}

void PrintPhase(const SPhase& phase)
{
    const double samples = static_cast<double>(phase.Samples);
    std::printf("%-20s %14.2f %12.1f %16.2f %14.1f\n", phase.Name, samples / phase.Seconds / 1e6,
                static_cast<double>(phase.PayloadBytes) / phase.Seconds / 1e6,
                samples > 0 ? phase.CpuSeconds * 1e9 / samples : 0.0, static_cast<double>(phase.PeakKiB) / 1024.0);
}
}  // namespace

int main(int argc, char** argv)
{
    try
    {
        const SOptions options = ParseOptions(argc, argv);
        const SPhase plain = RunPlain(options);
        const SPhase library = RunLibrary(options);
        QEL_Stream_Exit();
        std::printf("%u signal(s) of \"V\" %s records, %.1f s per reader\n", options.Signals, options.ValueType.c_str(),
                    options.Seconds);
        std::printf("%-20s %14s %12s %16s %14s\n", "reader", "M samples/s", "MB/s", "CPU ns/sample", "peak RSS MiB");
        PrintPhase(plain);
        PrintPhase(library);
        const double plainRate = static_cast<double>(plain.PayloadBytes) / plain.Seconds;
        const double libraryRate = static_cast<double>(library.PayloadBytes) / library.Seconds;
        std::printf("ratio library / plain reader (bytes per second): %.3f\n",
                    plainRate > 0 ? libraryRate / plainRate : 0.0);
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "qelstream-bench-e2e: %s\n", error.what());
        return 1;
    }
}
