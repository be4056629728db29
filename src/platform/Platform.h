#pragma once

#include <optional>
#include <string>

// The few operating-system services the library needs, behind one small interface.
namespace Platform
{
// Full path of the object file (shared library or executable) that holds this code.
std::string LibraryPath();

// Settings file beside the library: the file name from its first ".so" part on becomes ".ini"
// (a name without one has its extension replaced); directories are left alone.
std::string IniPathFor(const std::string& LibraryPath);

// File name (with extension) of the host executable.
std::string ExecutableName();

// Online logical processors, at least 1.
unsigned ProcessorCount();

// Best effort to raise the calling thread two steps above normal (nice -2); returns the steps
// obtained (0 when the process may not raise priorities).
int RaiseCurrentThreadPriority();

// Hexadecimal id of the calling thread, without prefix.
std::string CurrentThreadId();

// A tracer (debugger) is attached to this process.
bool DebuggerPresent();

// The whole content of the regular file at Path; nothing when Path names anything else (a FIFO,
// a device, a directory) or cannot be read. Never blocks on what Path names.
std::optional<std::string> ReadRegularFile(const std::string& Path);
// Replaces the regular file at Path, created when absent, with one that holds Text: Text goes
// into a new file beside it, which takes its name once complete, so Path holds either its old
// content or Text. A file replaced keeps its mode (and owner, where this process may give it); a
// symbolic link stays and leads to the new file. False when Path names anything else, which is
// left as it is, or the old file or its directory cannot be written; the old file then stays
// whole and no new file is left. Never blocks on what Path names.
bool WriteRegularFile(const std::string& Path, const std::string& Text);
}  // namespace Platform
