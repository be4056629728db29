#include "platform/Platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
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

namespace
{
// What a file to be replaced is now.
enum class EOldFile
{
    Absent,
    Regular,
    Refused,
};

// Whether Path names a regular file that may be written (Status then holds its status), nothing,
// or anything else. Only a regular file is opened, to show that it may be written; opened without
// blocking and checked again on the file opened.
EOldFile InspectOldFile(const std::string& Path, struct stat& Status)
{
    if (stat(Path.c_str(), &Status) != 0)
        return errno == ENOENT ? EOldFile::Absent : EOldFile::Refused;
    if (!S_ISREG(Status.st_mode))
        return EOldFile::Refused;
    const OpenFile File{OpenRegularFile(Path, O_WRONLY)};
    if (File.Descriptor < 0 || fstat(File.Descriptor, &Status) != 0)
        return EOldFile::Refused;
    return EOldFile::Regular;
}

// The file that Path names once symbolic links are followed; Path itself when it names nothing.
std::string ResolvedPath(const std::string& Path)
{
    const std::unique_ptr<char, decltype(&std::free)> Resolved(realpath(Path.c_str(), nullptr), &std::free);
    return Resolved ? std::string(Resolved.get()) : Path;
}

// A name beside Target for the new file, different at each call.
std::string NameBeside(const std::string& Target)
{
    static std::atomic<std::uint32_t> Counter{0};
    const std::string::size_type Slash = Target.rfind('/');
    const std::string::size_type NameStart = (Slash == std::string::npos) ? 0 : Slash + 1;
    const auto Clock = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::ostringstream Name;
    // Cut so that the name stays within the longest a directory entry may have.
    Name << Target.substr(0, NameStart) << '.' << Target.substr(NameStart, 200) << '.' << std::hex
         << ((Clock ^ (static_cast<std::uint64_t>(getpid()) << 32) ^ Counter.fetch_add(1)) & 0xFFFFFFFFFFu);
    return Name.str();
}

// The descriptor of a new, empty file beside Target, opened for writing, and its name; made by this
// call, never one found there (not even a link); -1 when none can be made.
int CreateBeside(const std::string& Target, std::string& Name)
{
    constexpr int kAttempts = 100;
    for (int Attempt = 0; Attempt < kAttempts; ++Attempt)
    {
        Name = NameBeside(Target);
        const int Descriptor =
            open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (Descriptor >= 0 || errno != EEXIST)
            return Descriptor;
    }
    return -1;
}

bool WriteAll(int Descriptor, const std::string& Text)
{
    for (std::size_t Done = 0; Done < Text.size();)
    {
        const ssize_t Put = write(Descriptor, Text.data() + Done, Text.size() - Done);
        if (Put > 0)
            Done += static_cast<std::size_t>(Put);
        else if (Put == 0 || errno != EINTR)
            return false;
    }
    return true;
}

// The new file takes the old one's mode, and its owner and group where this process may give them.
bool KeepOwnerAndMode(int Descriptor, const struct stat& Old)
{
    // Giving a file away needs privileges; the mode still follows.
    if (fchown(Descriptor, Old.st_uid, Old.st_gid) != 0 && errno != EPERM)
        return false;
    return fchmod(Descriptor, Old.st_mode & 07777) == 0;
}

// Text complete in the file, on disk (a write that fails late shows then), and closed.
bool Complete(OpenFile& File, const std::string& Text, const struct stat* Old)
{
    if (!WriteAll(File.Descriptor, Text) || (Old != nullptr && !KeepOwnerAndMode(File.Descriptor, *Old)))
        return false;
    return fsync(File.Descriptor) == 0 && close(File.Release()) == 0;
}
}  // namespace

bool WriteRegularFile(const std::string& Path, const std::string& Text)
{
    struct stat Old = {};
    const EOldFile Kind = InspectOldFile(Path, Old);
    if (Kind == EOldFile::Refused)
        return false;
    // A symbolic link stays and leads to the new file.
    const std::string Target = Kind == EOldFile::Regular ? ResolvedPath(Path) : Path;
    std::string NewName;
    OpenFile File{CreateBeside(Target, NewName)};
    if (File.Descriptor < 0)
        return false;
    if (Complete(File, Text, Kind == EOldFile::Regular ? &Old : nullptr) &&
        rename(NewName.c_str(), Target.c_str()) == 0)
        return true;
    unlink(NewName.c_str());
    return false;
}
}  // namespace Platform
