#pragma once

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
}  // namespace Platform
