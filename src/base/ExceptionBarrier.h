#pragma once

#include <exception>
#include <string>
#include <utility>

#include "base/Logger.h"

namespace Stream
{
// The ERROR record of a caught exception: Operation, Phrase, ": " and the exception's text
// (left out for an exception of another type), then Detail.
struct ExceptionRecord
{
    const char* Operation;
    const char* Phrase = ": Exception occurred";
    std::string Detail = {};
};

// Writes the record at ERROR on Log; a failure of logging itself is swallowed.
void LogException(Logger::SeverityLogger& Log, const ExceptionRecord& Record, const std::exception* Error) noexcept;

// Runs Work and returns its result. Whatever it throws is logged at ERROR on Log and the result
// of OnException() takes its place; OnException may throw on purpose to pass a failure on.
template <typename Body, typename Handler>
auto CatchAndLog(Logger::SeverityLogger& Log, const ExceptionRecord& Record, Body&& Work, Handler&& OnException)
    -> decltype(Work())
{
    try
    {
        return std::forward<Body>(Work)();
    }
    catch (const std::exception& Error)
    {
        LogException(Log, Record, &Error);
    }
    catch (...)
    {
        LogException(Log, Record, nullptr);
    }
    return std::forward<Handler>(OnException)();
}
}  // namespace Stream
