#include <csignal>
#include <iostream>
#include <stdexcept>

#include "CommandLine.h"
#include "devsim/Device.h"

namespace
{
// Blocks SIGINT and SIGTERM in every thread, so that main can wait for them.
sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}
}  // namespace

int main(int argc, char** argv)
{
    try
    {
        const devsim::CommandLine options(argc, argv);
        if (options.HelpWanted())
        {
            std::cout << devsim::CommandLine::Usage();
            return 0;
        }
        const sigset_t signals = StopSignals();
        devsim::Device device(options.Config());
        std::cout << "qelstream-devsim: data port " << device.DataPort() << ", command port " << device.CommandPort()
                  << ", stream id " << device.StreamId() << std::endl;
        int received = 0;
        sigwait(&signals, &received);
        return 0;
    }
    catch (const std::invalid_argument& error)
    {
        std::cerr << "qelstream-devsim: " << error.what() << "\n";
        return 2;
    }
    catch (const std::exception& error)
    {
        std::cerr << "qelstream-devsim: " << error.what() << "\n";
        return 1;
    }
}
