#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Bench
{
// The simulated device as a child process, stopped and reaped on destruction.
class CDevsimProcess
{
public:
    // Starts program with the arguments and waits (at most 10 s) until 127.0.0.1:dataPort accepts.
    CDevsimProcess(const std::string& program, const std::vector<std::string>& arguments, std::uint16_t dataPort);
    ~CDevsimProcess();
    CDevsimProcess(const CDevsimProcess&) = delete;
    CDevsimProcess& operator=(const CDevsimProcess&) = delete;

private:
    void WaitUntilListening(std::uint16_t dataPort);
    void Terminate();

    pid_t Pid = -1;
};
}  // namespace Bench
