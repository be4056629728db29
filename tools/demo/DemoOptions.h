#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Demo
{
// Command line of qelstream-demo.
struct CDemoOptions
{
    std::string Device = "127.0.0.1";
    std::uint16_t DataPort = 7411;
    unsigned DurationSeconds = 5;
    unsigned TimeoutMs = 10000;
    unsigned BufferSeconds = 0;
    std::vector<std::string> Signals;
    bool Help = false;

    // Throws std::invalid_argument with a message for the user.
    static CDemoOptions Parse(int argc, const char* const* argv);
    static std::string Usage(const std::string& program);
};
}  // namespace Demo
