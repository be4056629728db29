#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Bench
{
// The simulated device as a child process on a free data port, stopped and reaped on destruction.
class CDevsimProcess
{
public:
    // Starts program with the arguments and "--data-port 0", and waits (at most 10 s) for the port it prints.
    CDevsimProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~CDevsimProcess();
    CDevsimProcess(const CDevsimProcess&) = delete;
    CDevsimProcess& operator=(const CDevsimProcess&) = delete;

    std::uint16_t GetDataPort() const { return DataPort; }

private:
    void Spawn(const std::string& program, const std::vector<std::string>& arguments, int output);
    std::uint16_t ReadDataPort(int output);
    void Terminate();

    pid_t Pid = -1;
    std::uint16_t DataPort = 0;
};
}  // namespace Bench
