#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "SampleClock.h"
#include "devsim/SignalConfig.h"

namespace devsim
{
// Writes the measurement blocks of one signal in its layout, value type and byte order.
class RecordEncoder
{
public:
    explicit RecordEncoder(const SignalConfig& config);

    static constexpr std::size_t TimeSize = 8;

    std::size_t HeaderSize() const;
    std::size_t RecordSize() const;
    // Most records that fit one block with an extended header.
    std::uint32_t MaxRecordsPerBlock() const;
    // Payload of samples first .. first + count - 1; sample k is at start + clock.Offset(k).
    void Encode(std::uint64_t first, std::uint32_t count, std::uint64_t start, const SampleClock& clock,
                std::string& out) const;

    // Bytes that Encode appends for `count` samples.
    std::size_t PayloadSize(std::uint32_t count) const;

private:
    std::size_t ValueSize() const;
    double ValueOf(std::uint64_t k) const;
    template <ByteOrder Order>
    void EncodeIn(std::uint64_t first, std::uint32_t count, std::uint64_t start, const SampleClock& clock,
                  char* at) const;
    template <ValueType Type, ByteOrder Order>
    void EncodeRecords(std::uint64_t first, std::uint32_t count, std::uint64_t start, const SampleClock& clock,
                       char* at) const;
    template <ByteOrder Order>
    char* PutCanFrame(std::uint64_t k, std::uint64_t time, char* at) const;

    SignalConfig m_Config;
};
}  // namespace devsim
