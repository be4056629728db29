#pragma once

#include <string>

// Set-up and teardown of Boost.Log for the library.
namespace Logger
{
// Path of the settings file beside the library.
std::string GetIniFilePath();

// Configures logging from the settings file at IniPath and lets the library's records through;
// without the file they stay behind the library's gate. A file that Boost.Log rejects leaves them
// there too; the reason is written to stderr and false returned. The logging core, shared with
// the host, is never switched off.
bool Configure(const std::string& IniPath);

// Closes the library's gate and removes every sink of the core, the host's included: Boost.Log
// keeps no handle of the sinks that a settings file adds.
void Shutdown();

// One INFO record when a debugger is attached or the host is VB6.EXE.
void LogDebuggingEnvironment();
}  // namespace Logger
