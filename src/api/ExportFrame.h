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
// Device functions use WithDevice / WithDeviceInState / WithSignal the same way; queries, which
// return an empty value instead of a code, use FindDevice, CheckState and FindSignal directly.
//
// Guard is the only exception barrier: whatever escapes the body is logged at ERROR on
// g_Logger and the export returns the given empty value (-1 for codes).  The Log* helpers
// format nothing (and read no output pointer) unless a TRACE record of g_Logger would pass the
// logging core.  A query passes its empty value to Guard and logs with LogExit.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <type_traits>
#include <utility>

#include <boost/log/core/record.hpp>
#include <boost/log/keywords/severity.hpp>
#include <boost/log/sources/record_ostream.hpp>

#include "api/Session.h"
#include "api/System.h"
#include "base/Error.h"
#include "base/Logger.h"
#include "core/Device.h"
#include "core/Signal.h"

namespace Stream::Export
{
// Return codes of the frame's own checks.
constexpr int kInError = -2;
constexpr int kUnknownId = -3;
constexpr int kWrongState = -4;
// A null pointer or an unterminated text field passed by the host.
constexpr int kBadArgument = -1;

// The fixed text field holds its NUL.
template <std::size_t N>
bool IsTerminated(const char (&Field)[N])
{
    return strnlen(Field, N) < N;
}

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

// The device DevId of session SesId, or null when either is missing.
inline CDevice* FindDevice(int SesId, int DevId)
{
    CSession* Session = FindSession(SesId);
    return Session == nullptr ? nullptr : Session->FindDevice(DevId);
}

// 0 when the device is in one of the states, else kInError (device in Error) or kWrongState.
inline int CheckState(const CDevice& Device, std::initializer_list<std::int32_t> States)
{
    const std::int32_t State = Device.GetState();
    for (const std::int32_t Allowed : States)
        if (State == Allowed)
            return 0;
    return State == Error ? kInError : kWrongState;
}

// The signal SigId of the device (never one with a negative id), or null.
inline std::shared_ptr<CSignal> FindSignal(CDevice& Device, int SigId)
{
    return Device.GetSignal(SigId);
}

// Work(CSession&, CDevice&), or kUnknownId when the session or the device is missing.
template <typename Body>
int WithDevice(int SesId, int DevId, Body&& Work)
{
    CSession* Session = FindSession(SesId);
    CDevice* Device = Session == nullptr ? nullptr : Session->FindDevice(DevId);
    return Device == nullptr ? kUnknownId : Work(*Session, *Device);
}

// As WithDevice, after the state check.
template <typename Body>
int WithDeviceInState(int SesId, int DevId, std::initializer_list<std::int32_t> States, Body&& Work)
{
    return WithDevice(SesId, DevId, [&](CSession& Session, CDevice& Device) {
        const int Checked = CheckState(Device, States);
        return Checked != 0 ? Checked : Work(Session, Device);
    });
}

// Work(CDevice&, CSignal&) after session, device, state and signal checks, in that order.
template <typename Body>
int WithSignal(int SesId, int DevId, std::initializer_list<std::int32_t> States, int SigId, Body&& Work)
{
    return WithDeviceInState(SesId, DevId, States, [&](CSession&, CDevice& Device) {
        const std::shared_ptr<CSignal> Signal = FindSignal(Device, SigId);
        return Signal == nullptr ? kUnknownId : Work(Device, *Signal);
    });
}
}  // namespace Stream::Export
