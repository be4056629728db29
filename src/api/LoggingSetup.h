#pragma once

#include <string>

// Set-up and teardown of Boost.Log for the library.
namespace Logger
{
// Path of the settings file beside the library.
std::string GetIniFilePath();

// Configures logging from the settings file at IniPath, or switches it off when there is none.
// A file that Boost.Log rejects leaves logging off; the reason is written to stderr and false
// returned.
bool Configure(const std::string& IniPath);

// Removes every sink and switches logging off, so no record reaches Boost.Log's default sink.
void Shutdown();

// Switches logging off until Configure; called when the library is loaded.
void DisableUntilConfigured();

// One INFO record when a debugger is attached or the host is VB6.EXE.
void LogDebuggingEnvironment();
}  // namespace Logger
