/*
 * Encodes stream blocks as a header of one or two 32-bit words followed by the data, with meta
 * blocks putting a type word before their text.
 */
#include "devsim/Framing.h"

#include <json/writer.h>

namespace devsim
{
namespace
{
// Shifts put the high byte first whatever the host's byte order: 300 becomes 00 00 01 2C.
void AppendWord(std::string& out, std::uint32_t word)
{
    out.push_back(static_cast<char>(word >> 24));
    out.push_back(static_cast<char>(word >> 16));
    out.push_back(static_cast<char>(word >> 8));
    out.push_back(static_cast<char>(word));
}
}  // namespace

// The first word holds the type in the top 4 bits, the length in the next 8 and the signal number
// in the low 20. Type 1, signal 5 and 16 bytes give 0x11000005; with 300 bytes the word is
// 0x10000005 and a second word carries 300.
std::string EncodeBlockHeader(std::uint32_t type, std::uint32_t signalNumber, std::uint64_t length, HeaderForm form)
{
    // Zero length bits mark the extended form, so an empty block needs it as well.
    if (form == HeaderForm::Auto)
        form = (length >= 1 && length <= 255) ? HeaderForm::Short : HeaderForm::Extended;
    const std::uint32_t lengthBits = form == HeaderForm::Short ? static_cast<std::uint32_t>(length & 0xFF) : 0;
    std::string header;
    AppendWord(header, (type << 28) | (lengthBits << 20) | (signalNumber & 0x000FFFFF));
    if (form == HeaderForm::Extended)
        AppendWord(header, static_cast<std::uint32_t>(length));
    return header;
}

std::string EncodeBlock(std::uint32_t type, std::uint32_t signalNumber, const std::string& data, HeaderForm form)
{
    return EncodeBlockHeader(type, signalNumber, data.size(), form) + data;
}

std::string EncodeMetaPayload(const std::string& text, std::uint32_t metaType)
{
    std::string payload;
    AppendWord(payload, metaType);
    return payload + text;
}

std::string EncodeMetaBlock(std::uint32_t signalNumber, const Json::Value& message, HeaderForm form)
{
    return EncodeBlock(MetaBlock, signalNumber, EncodeMetaPayload(WriteJson(message)), form);
}

std::string WriteJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}
}  // namespace devsim
