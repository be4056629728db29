#include "api/ConfigFile.h"

#include <memory>

#include <json/reader.h>
#include <json/writer.h>

#include "api/System.h"
#include "base/ExceptionBarrier.h"
#include "base/Logger.h"
#include "platform/Platform.h"

namespace Stream
{
void CConfigFile::Save() const
{
    const std::string Text = Format(CSystem::Instance().ToJson());
    if (!Platform::WriteRegularFile(m_Path, Text))
        LogFailure("cannot be written");
}

void CConfigFile::Load() const
{
    const std::optional<Json::Value> Root = ReadDocument();
    if (!Root)
        return;
    const ExceptionRecord Record{"Stream::CConfigFile::Load", ": Configuration not loaded",
                                 " (ConfigFile: " + m_Path + ")"};
    CatchAndLog(
        g_Logger::get(), Record, [&] { CSystem::Instance().FromJson(*Root); }, [] {});
}

std::string CConfigFile::Format(const Json::Value& Root)
{
    Json::StreamWriterBuilder Builder;
    Builder["indentation"] = "   ";
    // Texts are written byte for byte, so that paths that are not UTF-8 read back the same.
    Builder["emitUTF8"] = true;
    Builder["precision"] = 17;
    Builder["precisionType"] = "significant";
    return Json::writeString(Builder, Root) + "\n";
}

std::optional<Json::Value> CConfigFile::Parse(const std::string& Text, std::string& Errors)
{
    Json::CharReaderBuilder Builder;
    Builder["allowComments"] = true;
    Builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> Reader(Builder.newCharReader());
    Json::Value Root;
    // The reader raises for a document nested past its limit.
    const ExceptionRecord Record{"Stream::CConfigFile::Parse"};
    const bool Parsed = CatchAndLog(
        g_Logger::get(), Record, [&] { return Reader->parse(Text.data(), Text.data() + Text.size(), &Root, &Errors); },
        [] { return false; });
    if (!Parsed)
        return std::nullopt;
    return Root;
}

std::optional<std::string> CConfigFile::ReadText() const
{
    // A file larger than the memory left raises.
    const ExceptionRecord Record{"Stream::CConfigFile::ReadText"};
    return CatchAndLog(
        g_Logger::get(), Record, [&] { return Platform::ReadRegularFile(m_Path); },
        [] { return std::optional<std::string>(); });
}

std::optional<Json::Value> CConfigFile::ReadDocument() const
{
    const std::optional<std::string> Text = ReadText();
    if (!Text)
    {
        LogFailure("cannot be read");
        return std::nullopt;
    }
    std::string Errors;
    std::optional<Json::Value> Root = Parse(*Text, Errors);
    if (!Root)
        LogFailure("is not JSON: " + Errors);
    return Root;
}

void CConfigFile::LogFailure(const std::string& What) const
{
    QEL_LOG_GLOBAL(ERROR) << "Stream::CConfigFile: ConfigFile: " << m_Path << " " << What;
}
}  // namespace Stream
