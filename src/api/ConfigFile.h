#pragma once

#include <optional>
#include <string>

#include <json/value.h>

namespace Stream
{
// The configuration file: one JSON document with the set-up of the system object (global
// options, sessions, devices, signals), in a regular file only (anything else cannot be read or
// written). Failures are ERROR records on g_Logger; the caller's result does not change.
class CConfigFile
{
public:
    explicit CConfigFile(std::string Path) : m_Path(std::move(Path)) {}

    // Writes the system object's set-up (creating the object when there is none).
    void Save() const;
    // Reads the whole file, then applies it to the system object (created only then); a file
    // that cannot be read or parsed, or whose content is badly typed or shaped, changes nothing.
    void Load() const;

    // The text of a document: 3-space indentation, the bytes of texts as they are, reals with
    // 17 significant digits, a final line break.
    static std::string Format(const Json::Value& Root);
    // The document of Text (comments allowed), or nothing when it does not parse; Errors gets
    // the reader's messages.
    static std::optional<Json::Value> Parse(const std::string& Text, std::string& Errors);

private:
    std::optional<std::string> ReadText() const;
    std::optional<Json::Value> ReadDocument() const;
    void LogFailure(const std::string& What) const;

    std::string m_Path;
};
}  // namespace Stream
