#pragma once

// The frame shared by every exported function: entry record, exception guard, lookups with the
// frame's own return codes, exit record.
//
//   QEL_STREAM_API int QEL_Stream_StopSession(int SesId)
//   {
//       return Export(__func__, In("SesId", SesId), [&] {
//           return WithSession(SesId, [](CSession& Session) { return MapErrorCode(Session.StopDevices()); });
//       });
//   }
//
// The exit record is " RetCode: n" unless the first argument after the name says otherwise:
// Query(Empty, " MinMeasurements: ") for a query, ReadCount(" NumValuesRead: ", NumValuesRead)
// for a read that logs its count after the code, NoExitRecord for a function without one.
// Whatever escapes the body is logged at ERROR and the export returns its empty value (-1 for
// codes). The records format nothing (and read no output pointer) unless a TRACE record of
// g_Logger would pass the library's gate and the logging core.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/log/core/record.hpp>
#include <boost/log/keywords/severity.hpp>
#include <boost/log/sources/record_ostream.hpp>

#include "api/Session.h"
#include "api/System.h"
#include "base/Error.h"
#include "base/ExceptionBarrier.h"
#include "base/Logger.h"
#include "core/Device.h"
#include "core/Signal.h"

namespace Stream::Export
{
using Stream::CDevice;
using Stream::CSession;
using Stream::CSignal;

// Return codes of the frame's own checks.
constexpr int kInError = -2;
constexpr int kUnknownId = -3;
constexpr int kWrongState = -4;
// A null pointer or an unterminated text field passed by the host.
constexpr int kBadArgument = -1;

// The device states a function requires; an empty list requires none.
using States = std::initializer_list<std::int32_t>;
constexpr States kAnyState{};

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

// The exception barrier: whatever escapes Work is logged at ERROR on g_Logger as
// "Function: Exception occurred[: text]" and Empty is returned in place of its result. Work runs
// as a call that QEL_Stream_Exit waits for.
template <typename Result, typename Body>
Result Guard(const char* Function, Result Empty, Body&& Work) noexcept
{
    return CatchAndLog(
        g_Logger::get(), ExceptionRecord{Function},
        [&]() -> Result {
            const CSystem::CCall Inside;
            return Work();
        },
        [&Empty] { return Empty; });
}

// How an export ends: the value it returns after an exception, and its exit record.
struct ExitRecord
{
};

// "Function RetCode: n".
struct RetCodeExit : ExitRecord
{
    int Empty = -1;
    void Write(const char* Function, int Result) const { LogRetCode(Function, Result); }
};

// "Function" + Piece + the returned value.
template <typename T>
struct QueryExit : ExitRecord
{
    T Empty;
    const char* Piece;
    void Write(const char* Function, const T& Result) const { LogExit(Function, Piece, Result); }
};

// "Function RetCode: n" + Piece + the count found at Count when the record is written.
template <typename T>
struct CountExit : ExitRecord
{
    const char* Piece;
    const T* Count;
    int Empty = -1;
    void Write(const char* Function, int Result) const { LogRetCode(Function, Result, Piece, Count); }
};

// No exit record.
struct SilentExit : ExitRecord
{
    int Empty = -1;
    void Write(const char*, int) const {}
};

template <typename T>
QueryExit<T> Query(T Empty, const char* Piece)
{
    return {{}, Empty, Piece};
}

template <typename T>
CountExit<T> ReadCount(const char* Piece, const T* Count)
{
    return {{}, Piece, Count};
}

inline constexpr SilentExit NoExitRecord{};

namespace Detail
{
// Arguments[First, First + N) are the inputs, Arguments[First + N] the body.
template <std::size_t First, typename Exit, typename Parts, std::size_t... Index>
auto Frame(const char* Function, const Exit& Record, Parts& Arguments, std::index_sequence<Index...>)
{
    auto& Work = std::get<First + sizeof...(Index)>(Arguments);
    return Guard(Function, Record.Empty, [&] {
        LogEntry(Function, std::get<First + Index>(Arguments)...);
        const decltype(Record.Empty) Result = Work();
        Record.Write(Function, Result);
        return Result;
    });
}
}  // namespace Detail

// Export(__func__, [exit record,] inputs..., body): entry record, body under the guard, exit
// record. Function is the export's own __func__.
template <typename... Parts>
auto Export(const char* Function, Parts&&... Arguments)
{
    auto All = std::forward_as_tuple(std::forward<Parts>(Arguments)...);
    using First = std::decay_t<std::tuple_element_t<0, decltype(All)>>;
    if constexpr (std::is_base_of_v<ExitRecord, First>)
        return Detail::Frame<1>(Function, std::get<0>(All), All, std::make_index_sequence<sizeof...(Parts) - 2>{});
    else
        return Detail::Frame<0>(Function, RetCodeExit{}, All, std::make_index_sequence<sizeof...(Parts) - 1>{});
}

// The system object, created first when there is none.
inline CSystem& System()
{
    return CSystem::Instance();
}

// The session with this id (system object created first when absent), or null.
inline std::shared_ptr<CSession> FindSession(int SesId)
{
    return System().FindSession(SesId);
}

// A device after the session and device lookups and the state check; Code is 0 when all passed,
// else the code of the first step that failed. It holds the session and the device (released in
// that order's reverse) for the whole call, so neither is deleted under it.
struct FoundDevice
{
    std::shared_ptr<CSession> Session;
    std::shared_ptr<CDevice> Device;
    int Code = kUnknownId;
};

// As FoundDevice, with the signal lookup after the state check; it holds the signal too.
struct FoundSignal : FoundDevice
{
    std::shared_ptr<CSignal> Signal;
};

FoundDevice LookUpDevice(int SesId, int DevId, States Required);
FoundSignal LookUpSignal(int SesId, int DevId, States Required, int SigId);

// Work(CSession&) for the session SesId, held meanwhile, or kUnknownId without calling it.
template <typename Body>
int WithSession(int SesId, Body&& Work)
{
    const std::shared_ptr<CSession> Session = FindSession(SesId);
    return Session == nullptr ? kUnknownId : Work(*Session);
}

// Work(CSession&, CDevice&) after the lookups and the state check, or the code of the failed step.
template <typename Body>
int WithDevice(int SesId, int DevId, States Required, Body&& Work)
{
    const FoundDevice Found = LookUpDevice(SesId, DevId, Required);
    return Found.Code != 0 ? Found.Code : Work(*Found.Session, *Found.Device);
}

// A query's form: Empty when a step fails.
template <typename Result, typename Body>
Result WithDevice(Result Empty, int SesId, int DevId, States Required, Body&& Work)
{
    const FoundDevice Found = LookUpDevice(SesId, DevId, Required);
    return Found.Code != 0 ? Empty : Work(*Found.Session, *Found.Device);
}

// Work(CDevice&, CSignal&) after session, device, state and signal checks, in that order, or
// the code of the failed step.
template <typename Body>
int WithSignal(int SesId, int DevId, States Required, int SigId, Body&& Work)
{
    const FoundSignal Found = LookUpSignal(SesId, DevId, Required, SigId);
    return Found.Code != 0 ? Found.Code : Work(*Found.Device, *Found.Signal);
}

// A query's form: Empty when a step fails.
template <typename Result, typename Body>
Result WithSignal(Result Empty, int SesId, int DevId, States Required, int SigId, Body&& Work)
{
    const FoundSignal Found = LookUpSignal(SesId, DevId, Required, SigId);
    return Found.Code != 0 ? Empty : Work(*Found.Device, *Found.Signal);
}
}  // namespace Stream::Export
