#pragma once

#include <string>
#include <vector>

#include "devsim/DeviceConfig.h"

namespace devsim
{
// Options of qelstream-devsim.
class CommandLine
{
public:
    // Throws std::invalid_argument with a message for a bad option.
    CommandLine(int argc, char** argv);

    bool HelpWanted() const { return m_Help; }
    const DeviceConfig& Config() const { return m_Config; }
    static std::string Usage();

private:
    void Apply(const std::string& option, const std::string& value);
    static SignalConfig ParseSignal(const std::string& text);

    DeviceConfig m_Config;
    bool m_Help = false;
};
}  // namespace devsim
