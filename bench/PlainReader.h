#pragma once

#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Bench
{
// The physical limit of the machine: reads the device's block stream over a plain TCP socket, cuts it into
// blocks and counts the measured bytes and samples, with no decoding and no storage.
class CPlainReader
{
public:
    struct SResult
    {
        std::uint64_t Bytes = 0;         // every byte received
        std::uint64_t PayloadBytes = 0;  // data of measurement blocks
        std::uint64_t Samples = 0;       // whole records in measurement blocks
        double Seconds = 0.0;            // length of the measured window
        double CpuSeconds = 0.0;         // CPU of the reading thread in that window
    };

    CPlainReader(std::string host, std::uint16_t dataPort);
    ~CPlainReader();
    CPlainReader(const CPlainReader&) = delete;
    CPlainReader& operator=(const CPlainReader&) = delete;

    // Connects, subscribes the given paths (every available one when empty) once the stream has announced
    // itself, then reads for the given seconds on the calling thread. Throws std::runtime_error on a failure.
    SResult Run(const std::vector<std::string>& paths, double seconds);

private:
    // Receive buffer: one read may end inside a block, whose start stays here for the next read.
    static constexpr std::size_t BufferSize = 1 << 20;

    void Receive();
    void CutBlocks();
    void OnBlock(std::uint32_t signalNumber, std::uint32_t type, const unsigned char* data, std::uint32_t size);
    void OnMetaInfo(std::uint32_t signalNumber, const Json::Value& message);
    void OnInit(const Json::Value& params);
    void OnSignalData(std::uint32_t signalNumber, const Json::Value& params);
    void Subscribe();

    std::string Host;
    std::uint16_t DataPort;
    int Socket = -1;
    std::vector<unsigned char> Buffer;
    std::size_t Filled = 0;
    std::string StreamId;
    std::string CommandPort;
    std::string HttpPath;
    std::string HttpVersion;
    std::vector<std::string> Available;
    std::vector<std::string> Wanted;
    bool Initialised = false;
    bool Subscribed = false;
    std::map<std::uint32_t, std::uint32_t> RecordSizes;
    SResult Result;
};
}  // namespace Bench
