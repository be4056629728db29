#include "DevsimProcess.h"

#include "Socket.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace Bench
{
CDevsimProcess::CDevsimProcess(const std::string& program, const std::vector<std::string>& arguments,
                               std::uint16_t dataPort)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&Pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + program);
    try
    {
        WaitUntilListening(dataPort);
    }
    catch (...)
    {
        Terminate();
        throw;
    }
}

CDevsimProcess::~CDevsimProcess()
{
    Terminate();
}

void CDevsimProcess::WaitUntilListening(std::uint16_t dataPort)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!CanConnect("127.0.0.1", dataPort))
    {
        int status = 0;
        if (waitpid(Pid, &status, WNOHANG) == Pid)
        {
            Pid = -1;
            throw std::runtime_error("the simulated device exited at start");
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the simulated device does not listen on its data port");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CDevsimProcess::Terminate()
{
    if (Pid <= 0)
        return;
    kill(Pid, SIGTERM);
    for (int i = 0; i < 250; ++i)
    {
        if (waitpid(Pid, nullptr, WNOHANG) == Pid)
        {
            Pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
    Pid = -1;
}
}  // namespace Bench
