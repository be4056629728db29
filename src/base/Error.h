#pragma once

#include <cstdint>
#include <string>

namespace Stream
{
// Internal error codes; they become return codes only at the exported functions.
enum EError : std::int32_t
{
    Ok = 0,
    SessionNotFound = 1,
    SessionAlreadyExisting = 2,
    DeviceNotFound = 3,
    DeviceAlreadyExisting = 4,
    SignalNotFound = 5,
    SignalAlreadyExisting = 6,
    SignalDataObjectNotAvailable = 7,
    SignalDataNotAvailable = 8,
    SignalDataBlockTooBig = 9,
    SignalDataBufferOverrun = 10,
    WrongConfiguration = 11,
    WrongState = 12,
    ConnectDeviceException = 13,
    InitDeviceException = 14,
    ReadyDeviceException = 15,
    InitMeasurementException = 16,
    StartMeasurementException = 17,
    ProvideMeasurementException = 18,
    ProvideDiscardedMeasurementException = 19,
    StopMeasurementException = 20,
    ExitMeasurementException = 21,
    DeviceReadyTimeout = 22,
    StreamAliveExpired = 23,
    DataSynchronizerError = 24,
    DataClientError = 25,
    CommandClientError = 26,
    DataWorkerException = 27,
    CommandWorkerException = 28,
    CommandPending = 29,
    CommandDeadlineExceeded = 30,
    CommandError = 31,
    CommandNotAvailable = 32,
    CommandNoResult = 33
};

// Fixed English text of a code; any value outside the table reads "Unknown internal error".
std::string GetErrorText(int Code);
}  // namespace Stream

// Return code of an exported function for an internal code; -1 for anything without its own.
int MapErrorCode(int Code);
