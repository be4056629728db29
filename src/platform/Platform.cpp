#include "platform/Platform.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace Platform
{
namespace
{
constexpr int kRaisedPrioritySteps = 2;

std::string::size_type SharedObjectSuffix(const std::string& Name)
{
    // ".so" followed by the end or by a version part, never a longer word such as ".socket".
    for (std::string::size_type Pos = Name.find(".so"); Pos != std::string::npos; Pos = Name.find(".so", Pos + 1))
    {
        const std::string::size_type After = Pos + 3;
        if (After == Name.size() || Name[After] == '.')
            return Pos;
    }
    return std::string::npos;
}
}  // namespace

std::string LibraryPath()
{
    Dl_info Info{};
    if (dladdr(reinterpret_cast<const void*>(&LibraryPath), &Info) == 0 || Info.dli_fname == nullptr)
        return std::string();
    return Info.dli_fname;
}

std::string IniPathFor(const std::string& LibraryPath)
{
    const std::string::size_type Slash = LibraryPath.rfind('/');
    const std::string::size_type NameStart = (Slash == std::string::npos) ? 0 : Slash + 1;
    const std::string Directory = LibraryPath.substr(0, NameStart);
    std::string Name = LibraryPath.substr(NameStart);

    std::string::size_type Cut = SharedObjectSuffix(Name);
    if (Cut == std::string::npos)
        Cut = Name.rfind('.');
    if (Cut != std::string::npos && Cut > 0)
        Name.erase(Cut);
    return Directory + Name + ".ini";
}

std::string ExecutableName()
{
    char Buffer[PATH_MAX];
    const ssize_t Length = readlink("/proc/self/exe", Buffer, sizeof(Buffer) - 1);
    if (Length <= 0)
        return std::string();
    const std::string Path(Buffer, static_cast<std::string::size_type>(Length));
    const std::string::size_type Slash = Path.rfind('/');
    return (Slash == std::string::npos) ? Path : Path.substr(Slash + 1);
}

unsigned ProcessorCount()
{
    const long Count = sysconf(_SC_NPROCESSORS_ONLN);
    return Count > 0 ? static_cast<unsigned>(Count) : 1u;
}

int RaiseCurrentThreadPriority()
{
    // On Linux the nice value of a thread id applies to that thread alone.
    const id_t Thread = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, Thread, -kRaisedPrioritySteps);
    errno = 0;
    const int Nice = getpriority(PRIO_PROCESS, Thread);
    return errno == 0 ? -Nice : 0;
}

std::string CurrentThreadId()
{
    std::ostringstream Id;
    Id << std::hex << static_cast<unsigned long>(pthread_self());
    return Id.str();
}

bool DebuggerPresent()
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    const std::string Key = "TracerPid:";
    while (std::getline(Status, Line))
    {
        if (Line.compare(0, Key.size(), Key) == 0)
            return std::strtol(Line.c_str() + Key.size(), nullptr, 10) != 0;
    }
    return false;
}
}  // namespace Platform
