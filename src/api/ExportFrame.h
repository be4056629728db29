#pragma once

// The frame shared by every exported function.
//
//   QEL_STREAM_API int QEL_Stream_StopSession(int SesId)
//   {
//       using namespace Stream::Export;
//       return Guard("QEL_Stream_StopSession", -1, [&] {
//           LogEntry("QEL_Stream_StopSession", In("SesId", SesId));
//           const int Result = WithSession(SesId, [&](Stream::CSession& Session) {
//               return MapErrorCode(Session.StopDevices());
//           });
//           LogRetCode("QEL_Stream_StopSession", Result);
//           return Result;
//       });
//   }
//
// Guard is the only exception barrier: whatever escapes the body is logged at ERROR on
// g_Logger and the export returns the given empty value (-1 for codes).  The Log* helpers
// format nothing (and read no output pointer) unless a TRACE record of g_Logger would pass the
// logging core.  A query passes its empty value to Guard and logs with LogExit.

#include <cstddef>
#include <cstring>
#include <exception>
#include <ostream>
#include <type_traits>
#include <utility>

#include <boost/log/core/record.hpp>
#include <boost/log/keywords/severity.hpp>
#include <boost/log/sources/record_ostream.hpp>

#include "api/Error.h"
#include "api/Logger.h"
#include "api/Session.h"
#include "api/System.h"

namespace Stream::Export
{
// Return codes of the frame's own checks.
constexpr int kInError = -2;
constexpr int kUnknownId = -3;
constexpr int kWrongState = -4;

// One logged input of an entry record: " Name: value".
template <typename T>
struct Input
{
    const char* Name;
    const T& Value;
};

template <typename T>
Input<T> In(const char* Name, const T& Value)
{
    return Input<T>{Name, Value};
}

// Values as the records show them: texts up to their NUL (nothing for a null pointer), fixed
// text fields never past their end, everything else through the stream (bools as words).
template <typename T>
void WriteValue(std::ostream& Out, const T& Value)
{
    if constexpr (std::is_array_v<T>)
        Out.write(Value, static_cast<std::streamsize>(strnlen(Value, std::extent_v<T>)));
    else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
    {
        if (Value != nullptr)
            Out << Value;
    }
    else
        Out << Value;
}

// Writes one TRACE record on g_Logger; Write(std::ostream&) runs only when the record passes.
template <typename Writer>
void LogTrace(Writer&& Write)
{
    Logger::SeverityLogger& Log = g_Logger::get();
    boost::log::record Record = Log.open_record(boost::log::keywords::severity = Logger::TRACE);
    if (!Record)
        return;
    {
        boost::log::record_ostream Stream(Record);
        Stream.stream() << std::boolalpha;
        Write(Stream.stream());
        Stream.flush();
    }
    Log.push_record(std::move(Record));
}

// "Function called..." or "Function called... (A: 1 B: 2)".
template <typename... T>
void LogEntry(const char* Function, const Input<T>&... Inputs)
{
    LogTrace([&](std::ostream& Out) {
        Out << Function << " called...";
        if constexpr (sizeof...(T) > 0)
        {
            const char* Separator = " (";
            ((Out << Separator << Inputs.Name << ": ", WriteValue(Out, Inputs.Value), Separator = " "), ...);
            Out << ')';
        }
    });
}

// "Function" + Piece + Value, e.g. LogExit(Name, " MeasurementPos: ", Pos).
template <typename T>
void LogExit(const char* Function, const char* Piece, const T& Value)
{
    LogTrace([&](std::ostream& Out) {
        Out << Function << Piece;
        WriteValue(Out, Value);
    });
}

// "Function RetCode: n".
inline void LogRetCode(const char* Function, int RetCode)
{
    LogExit(Function, " RetCode: ", RetCode);
}

// "Function RetCode: n" + Piece + *Count, e.g. " NumValuesRead: "; the count is read only when
// the record is written, and left out for a null pointer.
template <typename T>
void LogRetCode(const char* Function, int RetCode, const char* Piece, const T* Count)
{
    LogTrace([&](std::ostream& Out) {
        Out << Function << " RetCode: " << RetCode;
        if (Count != nullptr)
            Out << Piece << *Count;
    });
}

// ERROR record of an exception stopped at the boundary; What is null for a non-standard one.
void LogException(const char* Function, const char* What) noexcept;

// Runs an export's body; nothing thrown inside leaves it.
template <typename Result, typename Body>
Result Guard(const char* Function, Result Empty, Body&& Work) noexcept
{
    try
    {
        return Work();
    }
    catch (const std::exception& Exception)
    {
        LogException(Function, Exception.what());
    }
    catch (...)
    {
        LogException(Function, nullptr);
    }
    return Empty;
}

// The system object, created first when there is none.
inline CSystem& System()
{
    return CSystem::Instance();
}

// The session with this id (system object created first when absent), or null.
inline CSession* FindSession(int SesId)
{
    return System().FindSession(SesId);
}

// Work(CSession&) for the session SesId, or kUnknownId without calling it.
template <typename Body>
int WithSession(int SesId, Body&& Work)
{
    CSession* Session = FindSession(SesId);
    return Session == nullptr ? kUnknownId : Work(*Session);
}
}  // namespace Stream::Export
