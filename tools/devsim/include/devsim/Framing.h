#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>

namespace devsim
{
constexpr std::uint32_t MeasurementBlock = 1;
constexpr std::uint32_t MetaBlock = 2;
constexpr std::uint32_t JsonMetaType = 1;
constexpr std::size_t ReceiveBufferSize = 32768;  // largest block a client takes, header included

enum class HeaderForm
{
    Auto,     // short for 1 to 255 data bytes, else extended
    Short,    // the low 8 bits of the length in the header word, no extended word
    Extended  // length bits 0 and the 32-bit length word
};

// Header word and, for the extended form, the length word, both big-endian.
std::string EncodeBlockHeader(std::uint32_t type, std::uint32_t signalNumber, std::uint64_t length,
                              HeaderForm form = HeaderForm::Auto);
std::string EncodeBlock(std::uint32_t type, std::uint32_t signalNumber, const std::string& data,
                        HeaderForm form = HeaderForm::Auto);
// Meta type word followed by the text.
std::string EncodeMetaPayload(const std::string& text, std::uint32_t metaType = JsonMetaType);
std::string EncodeMetaBlock(std::uint32_t signalNumber, const Json::Value& message, HeaderForm form = HeaderForm::Auto);
// Compact JSON text.
std::string WriteJson(const Json::Value& value);
}  // namespace devsim
