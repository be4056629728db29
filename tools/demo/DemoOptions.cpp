/*
 * Turns the demo's command line into a checked CDemoOptions and writes its help text. Parse walks
 * the arguments, lets a repeated option replace the earlier value, and checks address, port and
 * signal list once all are read. Bad input leaves as std::invalid_argument, whose message names
 * the option.
 */
#include "DemoOptions.h"

#include <limits>
#include <sstream>
#include <stdexcept>

namespace Demo
{
namespace
{
unsigned long ParseNumber(const std::string& option, const std::string& text, unsigned long max)
{
    std::size_t used = 0;
    unsigned long value = 0;
    try
    {
        value = std::stoul(text, &used, 10);
    }
    catch (const std::exception&)
    {
        used = 0;
    }
    // stoul stops at the first character that is no digit, so "12x" gives 12 with 2 of 3
    // characters used and is refused. A minus sign needs its own test, since stoul wraps "-1"
    // round to a huge value instead of failing. Empty text does too, as its size equals the 0 set
    // after an exception.
    if (text.empty() || used != text.size() || text[0] == '-' || value > max)
        throw std::invalid_argument(option + ": not a number from 0 to " + std::to_string(max) + ": " + text);
    return value;
}

// Empty items are dropped: "ai/0,,ai/1," gives two paths and "," none, which makes Parse use the
// defaults.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        if (!item.empty())
            items.push_back(item);
    return items;
}

// Must match the chain in Parse. The last branch there takes whatever is left as --signals, so an
// option added only here would replace the signal list.
bool TakesValue(const std::string& option)
{
    return option == "--device" || option == "--port" || option == "--duration" || option == "--signals" ||
           option == "--timeout" || option == "--buffer";
}

const std::vector<std::string>& DefaultSignals()
{
    // The signals a qelstream-devsim started without --signal offers.
    static const std::vector<std::string> signals = {"ai/0", "ai/1"};
    return signals;
}
}  // namespace

CDemoOptions CDemoOptions::Parse(int argc, const char* const* argv)
{
    CDemoOptions options;
    // As the upper limit for ParseNumber, this keeps the casts to unsigned below from changing the
    // value.
    const unsigned long maxUnsigned = std::numeric_limits<unsigned>::max();
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "-h" || option == "--help")
        {
            // Parsing goes on after --help, so a bad argument behind it still throws.
            options.Help = true;
            continue;
        }
        if (!TakesValue(option))
            throw std::invalid_argument("unknown option: " + option);
        if (i + 1 >= argc)
            throw std::invalid_argument(option + ": value missing");
        const std::string value = argv[++i];
        if (option == "--device")
            options.Device = value;
        else if (option == "--port")
            options.DataPort = static_cast<std::uint16_t>(ParseNumber(option, value, 65535));
        else if (option == "--duration")
            options.DurationSeconds = static_cast<unsigned>(ParseNumber(option, value, maxUnsigned));
        else if (option == "--timeout")
            options.TimeoutMs = static_cast<unsigned>(ParseNumber(option, value, maxUnsigned));
        else if (option == "--buffer")
            options.BufferSeconds = static_cast<unsigned>(ParseNumber(option, value, maxUnsigned));
        else
            options.Signals = SplitList(value);
    }
    if (options.Device.empty())
        throw std::invalid_argument("--device: empty address");
    // ParseNumber accepts 0, which has a meaning for --duration and --buffer, so the port needs
    // this extra test.
    if (options.DataPort == 0)
        throw std::invalid_argument("--port: 0 is not a port");
    if (options.Signals.empty())
        options.Signals = DefaultSignals();
    return options;
}

std::string CDemoOptions::Usage(const std::string& program)
{
    std::ostringstream text;
    text << "Usage: " << program << " [options]\n"
         << "Connects to a data-acquisition device, subscribes signals, shows what arrives once a\n"
         << "second and prints a summary. Stops after the duration or on Ctrl-C.\n"
         << "\n"
         << "Options:\n"
         << "  --device IP       address of the device (default 127.0.0.1)\n"
         << "  --port N          port of the device's data stream, service \"daqStream\" (default 7411)\n"
         << "  --duration S      seconds to measure, 0 until Ctrl-C (default 5)\n"
         << "  --signals A,B,..  comma-separated signal paths to subscribe\n"
         << "                    (default";
    // Built from the list Parse uses; the other defaults in this text are written by hand and must
    // follow the member initializers of CDemoOptions.
    for (const auto& path : DefaultSignals())
        text << ' ' << path;
    text << ")\n"
         << "  --buffer S        minimum ring buffer duration per signal in seconds (default 0: library's rule)\n"
         << "  --timeout MS      connect and start time-out in milliseconds (default 10000)\n"
         << "  -h, --help        this text\n"
         << "\n"
         << "Exit status: 0 when the measurement ran without any library error, 1 otherwise,\n"
         << "2 for a bad command line.\n";
    return text.str();
}
}  // namespace Demo
