/*
 * Reads a device's block stream on one thread and returns byte, sample and CPU counts for a timed
 * window. Run loops over Receive, which appends to Buffer and lets CutBlocks pass complete blocks
 * to OnBlock. Measurement blocks only raise counters, while metadata blocks supply the HTTP
 * details, paths and record sizes and trigger the single subscription. Result keeps growing from
 * the first byte, so the window is the difference between two snapshots of it.
 */
#include "PlainReader.h"

#include "ResourceUsage.h"
#include "Socket.h"

#include <json/reader.h>
#include <json/writer.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace Bench
{
namespace
{
constexpr std::uint32_t MeasurementData = 1;
constexpr std::uint32_t MetaInfo = 2;
constexpr std::uint32_t JsonMetaType = 1;

std::uint32_t ReadBigEndian32(const unsigned char* p)
{
    // Widening before the shift keeps a first byte of 0x80 or more out of the sign bit of int;
    // bytes 00 00 01 00 give 256.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint32_t ValueSize(const std::string& valueType)
{
    if (valueType == "u32" || valueType == "s32" || valueType == "real32")
        return 4;
    if (valueType == "u64" || valueType == "s64" || valueType == "real64")
        return 8;
    return 0;
}

// Text that does not parse gives a null value, which OnBlock drops through its isObject test.
Json::Value Parse(const char* text, std::size_t size)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text, text + size, &value, &errors))
        return Json::Value();
    return value;
}
}  // namespace

CPlainReader::CPlainReader(std::string host, std::uint16_t dataPort)
    : Host(std::move(host)), DataPort(dataPort), Buffer(BufferSize)
{
}

CPlainReader::~CPlainReader()
{
    CloseSocket(Socket);
}

CPlainReader::SResult CPlainReader::Run(const std::vector<std::string>& paths, double seconds)
{
    using Clock = std::chrono::steady_clock;
    Wanted = paths;
    Socket = ConnectSocket(Host, DataPort);
    const auto setupDeadline = Clock::now() + std::chrono::seconds(10);
    // Receive also handles the setup messages, so the subscription happens inside this loop. It
    // ends at the first non-empty measurement block, which keeps setup out of the timed window.
    while (Result.PayloadBytes == 0)
    {
        if (Clock::now() > setupDeadline)
            throw std::runtime_error("plain reader: no measurement data within 10 s");
        Receive();
    }
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const SResult before = Result;
    const double cpuBefore = CResourceUsage::ThreadCpuSeconds();
    while (Clock::now() < end)
        Receive();
    // The last Receive may return after the planned end, so the window reports the time really
    // spent.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    SResult window;
    window.Bytes = Result.Bytes - before.Bytes;
    window.PayloadBytes = Result.PayloadBytes - before.PayloadBytes;
    window.Samples = Result.Samples - before.Samples;
    window.Seconds = elapsed;
    window.CpuSeconds = CResourceUsage::ThreadCpuSeconds() - cpuBefore;
    CloseSocket(Socket);
    return window;
}

void CPlainReader::Receive()
{
    // Free space is left on every call: CutBlocks keeps less than one block, and a block that
    // cannot fit has already thrown.
    const std::size_t received = ReceiveSome(Socket, Buffer.data() + Filled, Buffer.size() - Filled);
    Filled += received;
    Result.Bytes += received;
    CutBlocks();
}

void CPlainReader::CutBlocks()
{
    std::size_t offset = 0;
    for (;;)
    {
        const std::size_t left = Filled - offset;
        if (left < 4)
            break;
        const unsigned char* header = Buffer.data() + offset;
        // The top 4 bits are the type, the next 8 the size and the low 20 the signal number:
        // 0x10800005 is type 1, 8 bytes, signal 5.
        const std::uint32_t word = ReadBigEndian32(header);
        std::uint32_t size = (word >> 20) & 0xFF;
        std::size_t headerSize = 4;
        // A size of 0 marks the long form, where a second word holds the size.
        if (size == 0)
        {
            if (left < 8)
                break;
            size = ReadBigEndian32(header + 4);
            headerSize = 8;
        }
        // Must come before the wait for more bytes, since a block larger than the buffer would
        // never become complete.
        if (headerSize + size > Buffer.size())
            throw std::runtime_error("plain reader: block larger than the receive buffer");
        if (left < headerSize + size)
            break;
        OnBlock(word & 0xFFFFF, word >> 28, header + headerSize, size);
        offset += headerSize + size;
    }
    // Moves the incomplete tail to the front for the next read; the two ranges may overlap, which
    // memcpy does not allow.
    std::memmove(Buffer.data(), Buffer.data() + offset, Filled - offset);
    Filled -= offset;
}

void CPlainReader::OnBlock(std::uint32_t signalNumber, std::uint32_t type, const unsigned char* data,
                           std::uint32_t size)
{
    if (type == MeasurementData)
    {
        Result.PayloadBytes += size;
        // A block of 160 bytes with 16-byte records adds 10 samples. Before the signal's "data"
        // message has arrived there is no record size, so only the bytes count.
        const auto record = RecordSizes.find(signalNumber);
        if (record != RecordSizes.end() && record->second != 0)
            Result.Samples += size / record->second;
        return;
    }
    if (type != MetaInfo || size < 4 || ReadBigEndian32(data) != JsonMetaType)
        return;
    // The JSON text follows the 4-byte metadata type.
    const Json::Value message = Parse(reinterpret_cast<const char*>(data) + 4, size - 4);
    if (message.isObject())
        OnMetaInfo(signalNumber, message);
}

void CPlainReader::OnMetaInfo(std::uint32_t signalNumber, const Json::Value& message)
{
    const std::string method = message.get("method", "").asString();
    const Json::Value& params = message["params"];
    // Signal number 0 carries messages about the stream itself, other numbers those of one signal.
    if (signalNumber != 0)
    {
        if (method == "data")
            OnSignalData(signalNumber, params);
        return;
    }
    if (method == "init")
        OnInit(params);
    else if (method == "available" && params.isArray())
        for (const auto& path : params)
            Available.push_back(path.asString());
    // Given paths are subscribed as soon as "init" has arrived; without any, this waits for the
    // first announced path.
    if (Initialised && !Subscribed && (!Wanted.empty() || !Available.empty()))
        Subscribe();
}

void CPlainReader::OnInit(const Json::Value& params)
{
    StreamId = params.get("streamId", "").asString();
    const Json::Value& http = params["commandInterfaces"]["jsonrpc-http"];
    HttpPath = http.get("httpPath", "/").asString();
    HttpVersion = http.get("httpVersion", "1.1").asString();
    CommandPort = http.get("port", "").asString();
    // Subscribe converts the port with stoul, which needs digits rather than a service name.
    if (CommandPort == "http")
        CommandPort = "80";
    Initialised = true;
}

void CPlainReader::OnSignalData(std::uint32_t signalNumber, const Json::Value& params)
{
    const std::string pattern = params.get("pattern", "").asString();
    const std::uint32_t valueSize = ValueSize(params.get("valueType", "").asString());
    std::uint32_t timeSize = 0;
    if (params.isMember("timeStamp"))
        timeSize = params["timeStamp"].get("size", 0).asUInt();
    else if (params.isMember("time"))
        timeSize = params["time"].get("size", 0).asUInt();
    // In the "TV" pattern each value carries its own timestamp: an 8-byte time and a real64 make
    // 16 bytes. Otherwise only the value counts.
    RecordSizes[signalNumber] = pattern == "TV" ? timeSize + valueSize : valueSize;
}

void CPlainReader::Subscribe()
{
    Json::Value request;
    request["jsonrpc"] = "2.0";
    request["id"] = 1;
    // The method name starts with the stream id, so OnInit must have run first.
    request["method"] = StreamId + ".subscribe";
    Json::Value& params = request["params"];
    for (const auto& path : Wanted.empty() ? Available : Wanted)
        params.append(path);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    // Uses a separate connection and blocks until the answer's head is in; a refusal throws out of
    // Run and leaves Subscribed false.
    PostRequest(Host, static_cast<std::uint16_t>(std::stoul(CommandPort)), HttpPath, HttpVersion,
                Json::writeString(writer, request));
    Subscribed = true;
}
}  // namespace Bench
