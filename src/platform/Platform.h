#pragma once

#include <pthread.h>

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

// Best effort to run the thread at a raised priority; returns the priority then in effect.
int RaiseThreadPriority(pthread_t Thread);

// A tracer (debugger) is attached to this process.
bool DebuggerPresent();
}  // namespace Platform
