/*
 * Parses the arguments, then runs one measurement with SIGINT and SIGTERM turned into a stop
 * request, and returns its status; 2 means a bad command line.
 */
#include "DemoHost.h"
#include "DemoOptions.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <utility>

namespace
{
void OnInterrupt(int)
{
    Demo::CDemoHost::RequestStop();
}

void InstallInterruptHandler()
{
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    // A second Ctrl-C ends the program at once.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
}  // namespace

int main(int argc, char** argv)
{
    Demo::CDemoOptions options;
    try
    {
        options = Demo::CDemoOptions::Parse(argc, argv);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n\n%s", error.what(), Demo::CDemoOptions::Usage(argv[0]).c_str());
        return 2;
    }
    if (options.Help)
    {
        std::printf("%s", Demo::CDemoOptions::Usage(argv[0]).c_str());
        return 0;
    }
    // An interrupt during connect or start only sets the flag; those steps run on, and the
    // measuring loop then ends before its first poll.
    InstallInterruptHandler();
    return Demo::CDemoHost(std::move(options)).Run();
}
