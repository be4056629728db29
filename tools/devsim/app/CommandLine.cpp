/*
 * Builds the simulator's configuration from the command line and holds the help text. The
 * constructor walks the arguments, hands each option with its value to Apply, and fills in the
 * default signals if none were given. Apply converts the text through small helpers, and
 * ParseSignal does the same for the colon-separated fields of one signal. Bad values are reported
 * as std::invalid_argument, so a failed parse leaves no half-filled object behind.
 */
#include "CommandLine.h"

#include <sstream>
#include <stdexcept>

namespace devsim
{
namespace
{
constexpr unsigned short DefaultDataPort = 7411;

unsigned long ToNumber(const std::string& option, const std::string& text, unsigned long max)
{
    std::size_t used = 0;
    unsigned long value = 0;
    try
    {
        value = std::stoul(text, &used);
    }
    catch (const std::exception&)
    {
        // Text without a number, or one too large for unsigned long, ends up here; 0 characters
        // used then fails the size test, so these cases share one message.
        used = 0;
    }
    // "80a" converts to 80 but uses only 2 of 3 characters, so it is refused. Empty text is tested
    // by itself, because its size of 0 equals used.
    if (used != text.size() || text.empty() || value > max)
        throw std::invalid_argument(option + ": not a number from 0 to " + std::to_string(max) + ": " + text);
    return value;
}

// Takes any text that std::stod reads to its end, such as "1e3" for 1000, and checks no range;
// that is left to the caller.
double ToDouble(const std::string& option, const std::string& text)
{
    std::size_t used = 0;
    double value = 0.0;
    try
    {
        value = std::stod(text, &used);
    }
    catch (const std::exception&)
    {
        used = 0;
    }
    if (used != text.size() || text.empty())
        throw std::invalid_argument(option + ": not a number: " + text);
    return value;
}

ValueType ToValueType(const std::string& text)
{
    // Compares with ToText, so the spelling is defined in one place. A new value type has to be
    // added to this list before the command line accepts it.
    for (ValueType type : {ValueType::U32, ValueType::S32, ValueType::U64, ValueType::S64, ValueType::Real32,
                           ValueType::Real64, ValueType::CanRaw})
        if (text == ToText(type))
            return type;
    throw std::invalid_argument("--signal: unknown value type: " + text);
}

Pattern ToPattern(const std::string& text)
{
    for (Pattern pattern : {Pattern::V, Pattern::TV, Pattern::TB})
        if (text == ToText(pattern))
            return pattern;
    throw std::invalid_argument("--signal: unknown layout: " + text);
}

ByteOrder ToByteOrder(const std::string& text)
{
    if (text == "big" || text == "little")
        return text == "big" ? ByteOrder::Big : ByteOrder::Little;
    throw std::invalid_argument("--signal: unknown byte order: " + text);
}

// Keeps empty fields between separators, so that positions hold: "ai/0::s32" gives "ai/0", "" and
// "s32". A separator at the very end adds no field, so "ai/0:" gives just the path.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

std::vector<SignalConfig> DefaultSignals()
{
    SignalConfig fast;
    fast.Path = "ai/0";
    fast.Rate = 1000.0;
    SignalConfig slow;
    slow.Path = "ai/1";
    slow.Rate = 100.0;
    slow.Type = ValueType::S32;
    return {fast, slow};
}
}  // namespace

CommandLine::CommandLine(int argc, char** argv)
{
    m_Config.DataPort = DefaultDataPort;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
        {
            m_Help = true;
            // Ends at once: arguments after --help are neither applied nor checked, and no default
            // signals are filled in.
            return;
        }
        // The options without a value. One that Apply treats as a flag but this list lacks would
        // swallow the next argument.
        if (option == "--fast" || option == "--extended-headers" || option == "--no-rate")
        {
            Apply(option, "");
            continue;
        }
        // Names are not checked until Apply, so an unknown option at the end is reported as
        // lacking a value.
        if (i + 1 >= argc)
            throw std::invalid_argument(option + ": missing value (see --help)");
        Apply(option, argv[++i]);
    }
    if (m_Config.Signals.empty())
        m_Config.Signals = DefaultSignals();
}

// --signal adds to the list while the other valued options overwrite, so the last of a repeated
// one wins. The limits given to ToNumber keep the casts to unsigned short lossless and cap the two
// intervals at 3600000 ms, one hour.
void CommandLine::Apply(const std::string& option, const std::string& value)
{
    if (option == "--address")
        m_Config.Address = value;
    else if (option == "--data-port")
        m_Config.DataPort = static_cast<unsigned short>(ToNumber(option, value, 65535));
    else if (option == "--command-port")
        m_Config.CommandPort = static_cast<unsigned short>(ToNumber(option, value, 65535));
    else if (option == "--stream-id")
        m_Config.StreamId = value;
    else if (option == "--http-path")
        m_Config.HttpPath = value;
    else if (option == "--signal")
        m_Config.Signals.push_back(ParseSignal(value));
    else if (option == "--alive")
        m_Config.AliveInterval = ToDouble(option, value);
    else if (option == "--time-interval")
        m_Config.TimeInterval = std::chrono::milliseconds(ToNumber(option, value, 3600000));
    else if (option == "--fill-interval")
        m_Config.FillInterval = std::chrono::milliseconds(ToNumber(option, value, 3600000));
    else if (option == "--fast")
        m_Config.Pace = Pacing::AsFastAsPossible;
    else if (option == "--extended-headers")
        m_Config.ExtendedHeaders = true;
    else if (option == "--no-rate")
        m_Config.RateSupported = false;
    else
        throw std::invalid_argument("unknown option: " + option + " (see --help)");
}

// Fields can be left off from the right and then keep the defaults of SignalConfig: "ai/3:50:s32"
// sets path, rate and type only. An empty field in between is not skipped; "ai/3::s32" fails on
// its rate.
SignalConfig CommandLine::ParseSignal(const std::string& text)
{
    const std::vector<std::string> parts = Split(text, ':');
    if (parts.empty() || parts[0].empty())
        throw std::invalid_argument("--signal: missing path");
    SignalConfig signal;
    signal.Path = parts[0];
    if (parts.size() > 1)
        signal.Rate = ToDouble("--signal", parts[1]);
    // Written as a negation so that NaN, which std::stod reads from "nan", is refused too: NaN >
    // 0.0 is false.
    if (!(signal.Rate > 0.0))
        throw std::invalid_argument("--signal: the rate must be above 0: " + text);
    if (parts.size() > 2)
        signal.Type = ToValueType(parts[2]);
    if (parts.size() > 3)
        signal.Layout = ToPattern(parts[3]);
    if (parts.size() > 4)
        signal.Order = ToByteOrder(parts[4]);
    if (parts.size() > 5)
        signal.Unit = parts[5];
    // Checked last, so a bad value in one of the first six fields is reported before a surplus
    // one.
    if (parts.size() > 6)
        throw std::invalid_argument("--signal: too many fields: " + text);
    return signal;
}

// The defaults are repeated here by hand, so a change to DefaultDataPort or DefaultSignals needs
// one here as well.
std::string CommandLine::Usage()
{
    return "Usage: qelstream-devsim [options]\n"
           "A simulated data-acquisition device on 127.0.0.1 (or --address): a data-stream server and a\n"
           "JSON-RPC 2.0 over HTTP command server. Runs until interrupted (Ctrl-C).\n"
           "\n"
           "Options:\n"
           "  --address A           IPv4 address both servers listen on (default 127.0.0.1;\n"
           "                        any 127.x.y.z is a loopback address of its own)\n"
           "  --data-port N         data-stream port (default 7411, 0: any free port)\n"
           "  --command-port N      command port, announced in \"init\" (default 0: any free port)\n"
           "  --stream-id ID        stream id; the methods are ID.subscribe, ID.unsubscribe,\n"
           "                        ID.rate (default devsim)\n"
           "  --http-path PATH      request path of the command server (default /rpc)\n"
           "  --signal PATH[:RATE[:TYPE[:LAYOUT[:ORDER[:UNIT]]]]]\n"
           "                        offer a signal; repeat for more. Its fields:\n"
           "                          PATH    signal path\n"
           "                          RATE    samples per second (default 100)\n"
           "                          TYPE    u32, s32, u64, s64, real32, real64 (default), CanRaw\n"
           "                          LAYOUT  V (values, default), TV (time and value per record),\n"
           "                                  TB (one time per block, then values)\n"
           "                          ORDER   big (default) or little\n"
           "                          UNIT    unit text (default V)\n"
           "                        Without --signal: ai/0 1000 Hz real64 and ai/1 100 Hz s32.\n"
           "                        Sample k has the value k.\n"
           "  --fast                send measurement blocks as fast as the client reads, not at\n"
           "                        the signals' rates\n"
           "  --alive SECONDS       alive interval announced in \"init\" and period of \"alive\"\n"
           "                        messages (default 1; 0 or less: none)\n"
           "  --time-interval MS    period of stream \"time\" messages (default 1000; 0: at connect only)\n"
           "  --fill-interval MS    period of \"fill\" messages (default 1000; 0: never)\n"
           "  --extended-headers    use 8-byte block headers for every block\n"
           "  --no-rate             the device has no .rate method (answers -32601)\n"
           "  -h, --help            show this text\n";
}
}  // namespace devsim
