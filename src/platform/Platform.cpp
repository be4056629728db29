#include "platform/Platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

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

// An open file descriptor, closed when it goes unless released; -1 for none.
struct OpenFile
{
    int Descriptor;

    ~OpenFile()
    {
        if (Descriptor >= 0)
            close(Descriptor);
    }
    int Release() { return std::exchange(Descriptor, -1); }
};

// The descriptor of Path opened with Flags when it is a regular file, else -1. The open itself
// does not block (that of a FIFO without its other end would), and the type is taken from the
// file opened, not looked up by Path beforehand, so that no other file can take its place between.
int OpenRegularFile(const std::string& Path, int Flags)
{
    OpenFile File{open(Path.c_str(), Flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666)};
    struct stat Status = {};
    if (File.Descriptor < 0 || fstat(File.Descriptor, &Status) != 0 || !S_ISREG(Status.st_mode))
        return -1;
    return File.Release();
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

std::optional<std::string> ReadRegularFile(const std::string& Path)
{
    const OpenFile File{OpenRegularFile(Path, O_RDONLY)};
    if (File.Descriptor < 0)
        return std::nullopt;
    std::string Text;
    char Buffer[65536];
    for (;;)
    {
        const ssize_t Got = read(File.Descriptor, Buffer, sizeof(Buffer));
        if (Got > 0)
            Text.append(Buffer, static_cast<std::size_t>(Got));
        else if (Got == 0)
            return Text;
        else if (errno != EINTR)
            return std::nullopt;
    }
}

bool WriteRegularFile(const std::string& Path, const std::string& Text)
{
    // Truncated only once it is known to be a regular file.
    OpenFile File{OpenRegularFile(Path, O_WRONLY | O_CREAT)};
    if (File.Descriptor < 0 || ftruncate(File.Descriptor, 0) != 0)
        return false;
    for (std::size_t Done = 0; Done < Text.size();)
    {
        const ssize_t Put = write(File.Descriptor, Text.data() + Done, Text.size() - Done);
        if (Put > 0)
            Done += static_cast<std::size_t>(Put);
        else if (Put == 0 || errno != EINTR)
            return false;
    }
    // A close can report a write that failed late.
    return close(File.Release()) == 0;
}
}  // namespace Platform
