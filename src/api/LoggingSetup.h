#pragma once

#include <string>

// Set-up and teardown of Boost.Log for the library.
namespace Logger
{
// Path of the settings file beside the library.
std::string GetIniFilePath();

// Configures logging from the settings file at IniPath and lets the library's records through.
// Without the file they stay behind the library's gate and the logging core, shared with the
// host, is left alone. A file that Boost.Log rejects, or whose text file sink names an existing
// file that is not a regular one, leaves them there too and the core as it was; the reason is
// written to stderr and false returned. Only a file registers the "Severity" factories.
bool Configure(const std::string& IniPath);

// Closes the library's gate and undoes what the applied settings files did to the core: their
// Core section's filter and switch, and their sinks. Boost.Log keeps no handle of the sinks a
// settings file adds, so a file with sinks has every sink of the core removed, the host's
// included; without one no sink is touched.
void Shutdown();

// One INFO record when a debugger is attached or the host is VB6.EXE.
void LogDebuggingEnvironment();
}  // namespace Logger
