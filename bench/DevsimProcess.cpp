/*
 * Runs the simulator program as a child process, learns from its standard output which data port
 * it listens on, and ends it again. The constructor spawns the child with its output on a pipe and
 * reads that pipe until the first line is complete. Pid ties the steps together: a positive value
 * means there is a child to stop and reap, and -1 means there is none, so a second stop does
 * nothing.
 */
#include "DevsimProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace Bench
{
CDevsimProcess::CDevsimProcess(const std::string& program, const std::vector<std::string>& arguments)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");
    try
    {
        Spawn(program, arguments, pipeEnds[1]);
        // The parent gives up its write end before reading; while it held one, read would not
        // report end of file after the child exits.
        close(pipeEnds[1]);
        pipeEnds[1] = -1;
        DataPort = ReadDataPort(pipeEnds[0]);
    }
    catch (...)
    {
        if (pipeEnds[1] >= 0)
            close(pipeEnds[1]);
        close(pipeEnds[0]);
        // The destructor does not run for a constructor that throws, so a child already spawned is
        // stopped here.
        Terminate();
        throw;
    }
    close(pipeEnds[0]);
}

CDevsimProcess::~CDevsimProcess()
{
    Terminate();
}

void CDevsimProcess::Spawn(const std::string& program, const std::vector<std::string>& arguments, int output)
{
    std::vector<std::string> all = {program, "--data-port", "0"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all)
        argv.push_back(argument.data());
    // posix_spawn needs a null pointer at the end; the other entries point into the strings of
    // all, which must outlive the call.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    const int result = posix_spawn(&Pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
    {
        Pid = -1;
        throw std::runtime_error("cannot start " + program);
    }
}

// The simulator prints "qelstream-devsim: data port N, command port M, ..." once it listens.
std::uint16_t CDevsimProcess::ReadDataPort(int output)
{
    const std::string marker = "data port ";
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.find('\n') == std::string::npos)
    {
        pollfd ready = {output, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline || poll(&ready, 1, 100) < 0)
            throw std::runtime_error("the simulated device did not report its port");
        if (ready.revents == 0)
            continue;
        char chunk[256];
        const ssize_t n = read(output, chunk, sizeof(chunk));
        if (n <= 0)
            throw std::runtime_error("the simulated device exited at start");
        text.append(chunk, static_cast<std::size_t>(n));
    }
    const auto at = text.find(marker);
    if (at == std::string::npos)
        throw std::runtime_error("unexpected output of the simulated device: " + text);
    // stoul stops at the first character that is no digit, so "data port 41234, command port"
    // gives 41234.
    return static_cast<std::uint16_t>(std::stoul(text.substr(at + marker.size())));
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
    // 250 polls of 20 ms give the child about 5 s to exit on SIGTERM; after that it is killed and
    // reaped by a blocking wait.
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
    Pid = -1;
}
}  // namespace Bench
