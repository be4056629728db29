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

// Runs Work and returns its result. Whatever it throws is passed to OnException inside the
// handler, as the std::exception it is or nullptr for one of another type; the result of
// OnException takes the place of Work's, or OnException throws to pass the failure on.
template <typename Body, typename Handler>
auto CatchException(Body&& Work, Handler&& OnException) -> decltype(Work())
{
    try
    {
        return std::forward<Body>(Work)();
    }
    catch (const std::exception& Error)
    {
        return std::forward<Handler>(OnException)(&Error);
    }
    catch (...)
    {
        return std::forward<Handler>(OnException)(nullptr);
    }
}

// Runs Work and returns its result. Whatever it throws is logged at ERROR on Log and the result
// of OnException() takes its place; OnException may throw on purpose to pass a failure on.
template <typename Body, typename Handler>
auto CatchAndLog(Logger::SeverityLogger& Log, const ExceptionRecord& Record, Body&& Work, Handler&& OnException)
    -> decltype(Work())
{
    return CatchException(std::forward<Body>(Work), [&](const std::exception* Error) -> decltype(Work()) {
        LogException(Log, Record, Error);
        return std::forward<Handler>(OnException)();
    });
}
}  // namespace Stream
