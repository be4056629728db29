// The TRACE records of the exported functions, one call of each, against the simulated device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qel_stream.h"
#include "support/LogCapture.h"
#include "support/ParseJson.h"
#include "support/SimulatedSession.h"
#include "support/WaitUntil.h"

namespace
{
constexpr int kSession = 1;
constexpr int kDevice = 7;
// No session with this number is created in these tests, so calls that use it are expected to
// fail, with -3 where they give a return code.
constexpr int kNoSession = 9;

// Keeps the order in which the records were written. Other TRACE output is dropped, as it would
// tie the expected lists to the inner workings of the library.
std::vector<std::string> ExportRecords(const qeltest::CLogCapture& Capture)
{
    std::vector<std::string> Records;
    // With start position 0, rfind can only match at the beginning, so a message that mentions an
    // export further on is left out.
    for (const std::string& Message : Capture.Messages(Logger::TRACE))
        if (Message.rfind("QEL_Stream_", 0) == 0)
            Records.push_back(Message);
    return Records;
}

// Set-up, status and read exports on an Initialized device, then its removal.
void CallDeviceExports()
{
    double Values[4] = {};
    std::uint64_t Stamps[4] = {};
    // A number that no successful read into four slots could give. The device is not started, so
    // the reads return -4 and leave it alone, and "NumValuesRead: 77" shows that the count is
    // logged from the caller's variable even after a failure.
    unsigned Read = 77;
    // Asked before and after the signals are set up, so that both answers appear: false here, true
    // further down.
    QEL_Stream_HasSessionDeviceSignals(kSession, kDevice);
    QEL_Stream_InitSessionDeviceSignal(kSession, kDevice, 0, "Connector1.Voltage");
    // A negative signal number is refused with -3, yet the entry record still shows the -1 that
    // was passed.
    QEL_Stream_InitSessionDeviceSignal(kSession, kDevice, -1, "Connector1.Voltage");
    QEL_Stream_InitSessionDeviceGroupSignal(kSession, kDevice, 1, "Connector2.Current", 100.0, false);
    // A null path is accepted here with return code 0 and logged as empty text, which leaves two
    // spaces between "SigPath:" and "SampleRateFreq".
    QEL_Stream_InitSessionDeviceGroupSignal(kSession, kDevice, 2, nullptr, 100.0, true);
    QEL_Stream_HasSessionDeviceSignals(kSession, kDevice);
    QEL_Stream_SetSessionDeviceSignalBufferMinDuration(kSession, kDevice, 0, 10);
    // Names the group by its rate, the same 100.0 that both group signals above were given, and
    // not by a signal number.
    QEL_Stream_SetSessionDeviceGroupBufferMinDuration(kSession, kDevice, 100.0, 10);
    QEL_Stream_SetSessionDeviceLegacyDataRateCalculation(kSession, kDevice, false);
    QEL_Stream_GetSessionDeviceState(kSession, kDevice);
    QEL_Stream_GetSessionDeviceError(kSession, kDevice);
    // No measurements have been read for this signal. Its position is then reported as 4294967295,
    // the largest 32-bit unsigned value, while the minimum and maximum calls below give 0.
    QEL_Stream_GetSessionDeviceSignalMeasurementPos(kSession, kDevice, 1);
    QEL_Stream_GetSessionDeviceSignalMinMeasurements(kSession, kDevice, 0);
    QEL_Stream_GetSessionDeviceSignalMaxMeasurements(kSession, kDevice, 0);
    // Returns -100, which the error table pairs with "Signal data object not available", and not
    // the -4 of the reads below.
    QEL_Stream_UnreadSessionDeviceSignalMeasurements(kSession, kDevice, 1, 3);
    QEL_Stream_ReadSessionDeviceSignalValues(kSession, kDevice, 0, Values, 4, &Read);
    // Timestamps as doubles can share the Values buffer; the NTP form takes 64-bit integers and so
    // needs its own array. Both log the count as NumTimestampsRead instead of NumValuesRead.
    QEL_Stream_ReadSessionDeviceSignalTimestamps(kSession, kDevice, 0, Values, 4, &Read);
    QEL_Stream_ReadSessionDeviceSignalTimestampsNtp(kSession, kDevice, 0, Stamps, 4, &Read);
    // The start offset follows the output pointer, and the entry record shows both numbers as
    // "NumMeasurements: 4 StartOffset: 2". The buffer and the pointer are not logged.
    QEL_Stream_ReadSessionDeviceSignalMeasurements(kSession, kDevice, 1, Values, 4, &Read, 2);
    QEL_Stream_StopSessionDevice(kSession, kDevice);
    // The unknown session gives this call and the next their two records with -3, and leaves the
    // connected device in place for the disconnect below.
    QEL_Stream_StartSessionDevice(kNoSession, kDevice, 1, 5000);
    QEL_Stream_ReconnectSessionDevice(kNoSession, kDevice);
    // Has to stay last, because the calls above for session 1 need the device to be there.
    QEL_Stream_DisconnectSessionDevice(kSession, kDevice);
}

// Options, sessions and the short forms.
void CallSessionExports()
{
    // The five options up to the resync switch take no session and write an entry record without
    // an exit record. The session forms after them write both.
    QEL_Stream_EnableUseDataRateGroups();
    QEL_Stream_EnableSynchronizeAsynchronous();
    QEL_Stream_EnableLegacyDataRateCalculation();
    // The largest 32-bit unsigned value; a signed conversion on the way to the log would show it
    // as -1.
    QEL_Stream_SetTimestampAdjustment(4294967295u);
    QEL_Stream_DisableResyncDetection();
    QEL_Stream_EnableSessionUseDataRateGroups(kNoSession);
    QEL_Stream_EnableSessionSynchronizeAsynchronous(kNoSession);
    QEL_Stream_EnableSessionLegacyDataRateCalculation(kNoSession);
    // The entry record shows only "SesId: 1"; the flag is not part of it.
    QEL_Stream_EnableSessionAllowResync(kSession, false);
    // Device 7 has been disconnected by now, yet connecting the session, and stopping it below,
    // still return 0.
    QEL_Stream_ConnectSession(kSession, 1000);
    QEL_Stream_StartSession(kNoSession, 0);
    QEL_Stream_StopSession(kSession);
    // The short form has no session argument and works on session 0. It is logged under the name
    // of the full form, as QEL_Stream_GetSessionDeviceState with "SesId: 0", and returns -3 here.
    QEL_Stream_GetDeviceState(kDevice);
    // The null address is logged as empty text and the call is refused with -1. The other null
    // argument does not appear in the record.
    QEL_Stream_ConnectSessionDevice(kSession, 8, nullptr, nullptr, 0, 0);
    QEL_Stream_ExitSession(kNoSession);
}
}  // namespace

TEST(ExportRecordsTest, EachExportWritesItsEntryAndExitRecordsAsBefore)
{
    qeltest::CSimulatedSession Sim(qeltest::CSimulatedSession::DefaultConfig(), kSession);
    // Has to exist before the connect, since the four records written while connecting head the
    // expected list.
    qeltest::CLogCapture Capture;
    ASSERT_TRUE(Sim.ConnectInitialized(kDevice));
    CallDeviceExports();
    CallSessionExports();

    // Read from the running simulator because the test does not fix the port; the service record
    // must show the same number.
    const std::string Port = std::to_string(Sim.Services()[0].Port);
    // The records stand in call order, so a call added to either helper needs its lines at the
    // matching place. Long records are split into adjacent literals without a comma between them;
    // a comma there would turn one record into two.
    const std::vector<std::string> Expected = {
        "QEL_Stream_ConnectSessionDevice called... (SesId: 1 DevId: 7 IPAddr: 127.0.0.1 Timeout: 0)",
        "QEL_Stream_ConnectSessionDevice - NumServices: 1",
        "QEL_Stream_ConnectSessionDevice - Service: daqStream Port: " + Port,
        "QEL_Stream_ConnectSessionDevice RetCode: 0",
        "QEL_Stream_HasSessionDeviceSignals called... (SesId: 1 DevId: 7)",
        "QEL_Stream_HasSessionDeviceSignals HasDeviceSignals: false",
        "QEL_Stream_InitSessionDeviceSignal called... (SesId: 1 DevId: 7 SigId: 0 SigPath: Connector1.Voltage)",
        "QEL_Stream_InitSessionDeviceSignal RetCode: 0",
        "QEL_Stream_InitSessionDeviceSignal called... (SesId: 1 DevId: 7 SigId: -1 SigPath: Connector1.Voltage)",
        "QEL_Stream_InitSessionDeviceSignal RetCode: -3",
        "QEL_Stream_InitSessionDeviceGroupSignal called... (SesId: 1 DevId: 7 SigId: 1 SigPath: Connector2.Current "
        "SampleRateFreq: 100 SampleRateTimeChan: false)",
        "QEL_Stream_InitSessionDeviceGroupSignal RetCode: 0",
        "QEL_Stream_InitSessionDeviceGroupSignal called... (SesId: 1 DevId: 7 SigId: 2 SigPath:  SampleRateFreq: 100 "
        "SampleRateTimeChan: true)",
        "QEL_Stream_InitSessionDeviceGroupSignal RetCode: 0",
        "QEL_Stream_HasSessionDeviceSignals called... (SesId: 1 DevId: 7)",
        "QEL_Stream_HasSessionDeviceSignals HasDeviceSignals: true",
        "QEL_Stream_SetSessionDeviceSignalBufferMinDuration called... (SesId: 1 DevId: 7 SigId: 0 MinDuration: 10)",
        "QEL_Stream_SetSessionDeviceSignalBufferMinDuration RetCode: 0",
        "QEL_Stream_SetSessionDeviceGroupBufferMinDuration called... (SesId: 1 DevId: 7 SampleRateFreq: 100 "
        "MinDuration: 10)",
        "QEL_Stream_SetSessionDeviceGroupBufferMinDuration RetCode: 0",
        "QEL_Stream_SetSessionDeviceLegacyDataRateCalculation called... (SesId: 1 DevId: 7 LegacyDataRateCalculation: "
        "false)",
        "QEL_Stream_SetSessionDeviceLegacyDataRateCalculation RetCode: 0",
        "QEL_Stream_GetSessionDeviceState called... (SesId: 1 DevId: 7)",
        "QEL_Stream_GetSessionDeviceState RetCode: 0",
        "QEL_Stream_GetSessionDeviceError called... (SesId: 1 DevId: 7)",
        "QEL_Stream_GetSessionDeviceError RetCode: 0",
        "QEL_Stream_GetSessionDeviceSignalMeasurementPos called... (SesId: 1 DevId: 7 SigId: 1)",
        "QEL_Stream_GetSessionDeviceSignalMeasurementPos MeasurementPos: 4294967295",
        "QEL_Stream_GetSessionDeviceSignalMinMeasurements called... (SesId: 1 DevId: 7 SigId: 0)",
        "QEL_Stream_GetSessionDeviceSignalMinMeasurements MinMeasurements: 0",
        "QEL_Stream_GetSessionDeviceSignalMaxMeasurements called... (SesId: 1 DevId: 7 SigId: 0)",
        "QEL_Stream_GetSessionDeviceSignalMaxMeasurements MaxMeasurements: 0",
        "QEL_Stream_UnreadSessionDeviceSignalMeasurements called... (SesId: 1 DevId: 7 SigId: 1 NumMeasurements: 3)",
        "QEL_Stream_UnreadSessionDeviceSignalMeasurements RetCode: -100",
        "QEL_Stream_ReadSessionDeviceSignalValues called... (SesId: 1 DevId: 7 SigId: 0 MaxValues: 4)",
        "QEL_Stream_ReadSessionDeviceSignalValues RetCode: -4 NumValuesRead: 77",
        "QEL_Stream_ReadSessionDeviceSignalTimestamps called... (SesId: 1 DevId: 7 SigId: 0 MaxTimestamps: 4)",
        "QEL_Stream_ReadSessionDeviceSignalTimestamps RetCode: -4 NumTimestampsRead: 77",
        "QEL_Stream_ReadSessionDeviceSignalTimestampsNtp called... (SesId: 1 DevId: 7 SigId: 0 MaxTimestamps: 4)",
        "QEL_Stream_ReadSessionDeviceSignalTimestampsNtp RetCode: -4 NumTimestampsRead: 77",
        "QEL_Stream_ReadSessionDeviceSignalMeasurements called... (SesId: 1 DevId: 7 SigId: 1 NumMeasurements: 4 "
        "StartOffset: 2)",
        "QEL_Stream_ReadSessionDeviceSignalMeasurements RetCode: -4 NumMeasurementsRead: 77",
        "QEL_Stream_StopSessionDevice called... (SesId: 1 DevId: 7)",
        "QEL_Stream_StopSessionDevice RetCode: -4",
        "QEL_Stream_StartSessionDevice called... (SesId: 9 DevId: 7 TrigType: 1 Timeout: 5000)",
        "QEL_Stream_StartSessionDevice RetCode: -3",
        "QEL_Stream_ReconnectSessionDevice called... (SesId: 9 DevId: 7)",
        "QEL_Stream_ReconnectSessionDevice RetCode: -3",
        "QEL_Stream_DisconnectSessionDevice called... (SesId: 1 DevId: 7)",
        "QEL_Stream_DisconnectSessionDevice RetCode: 0",
        "QEL_Stream_EnableUseDataRateGroups called...",
        "QEL_Stream_EnableSynchronizeAsynchronous called...",
        "QEL_Stream_EnableLegacyDataRateCalculation called...",
        "QEL_Stream_SetTimestampAdjustment called... (Adjustment: 4294967295)",
        "QEL_Stream_DisableResyncDetection called...",
        "QEL_Stream_EnableSessionUseDataRateGroups called... (SesId: 9)",
        "QEL_Stream_EnableSessionUseDataRateGroups RetCode: -3",
        "QEL_Stream_EnableSessionSynchronizeAsynchronous called... (SesId: 9)",
        "QEL_Stream_EnableSessionSynchronizeAsynchronous RetCode: -3",
        "QEL_Stream_EnableSessionLegacyDataRateCalculation called... (SesId: 9)",
        "QEL_Stream_EnableSessionLegacyDataRateCalculation RetCode: -3",
        "QEL_Stream_EnableSessionAllowResync called... (SesId: 1)",
        "QEL_Stream_EnableSessionAllowResync RetCode: 0",
        "QEL_Stream_ConnectSession called... (SesId: 1 Timeout: 1000)",
        "QEL_Stream_ConnectSession RetCode: 0",
        "QEL_Stream_StartSession called... (SesId: 9 Timeout: 0)",
        "QEL_Stream_StartSession RetCode: -3",
        "QEL_Stream_StopSession called... (SesId: 1)",
        "QEL_Stream_StopSession RetCode: 0",
        "QEL_Stream_GetSessionDeviceState called... (SesId: 0 DevId: 7)",
        "QEL_Stream_GetSessionDeviceState RetCode: -3",
        "QEL_Stream_ConnectSessionDevice called... (SesId: 1 DevId: 8 IPAddr:  Timeout: 0)",
        "QEL_Stream_ConnectSessionDevice RetCode: -1",
        "QEL_Stream_ExitSession called... (SesId: 9)",
        "QEL_Stream_ExitSession RetCode: -3",
    };
    // The loop stops at the shorter list, so a missing or extra record can't cause a read past the
    // end. The first failing index shows where the lists part, and the size check afterwards
    // catches records left over at the end.
    const std::vector<std::string> Actual = ExportRecords(Capture);
    for (std::size_t Index = 0; Index < Actual.size() && Index < Expected.size(); ++Index)
        EXPECT_EQ(Actual[Index], Expected[Index]) << "record " << Index;
    EXPECT_EQ(Actual.size(), Expected.size());
}

TEST(ExportRecordsTest, StatusExportsNameTheirOutputs)
{
    // Only what the test sends arrives after the connect.
    devsim::DeviceConfig Config = qeltest::CSimulatedSession::DefaultConfig();
    // Zero for the three intervals keeps the simulator from sending these messages by itself. A
    // periodic time or fill message could otherwise replace the values sent below and make the
    // expected records vary.
    Config.AliveInterval = 0.0;
    Config.TimeInterval = std::chrono::milliseconds(0);
    Config.FillInterval = std::chrono::milliseconds(0);
    qeltest::CSimulatedSession Sim(Config, kSession);
    ASSERT_TRUE(Sim.ConnectInitialized(kDevice));
    // A device time of one second and 2^31 units of 2^-32 s; fill levels 5, then 3.
    Sim.Simulator().SendMeta(
        0,
        qeltest::ParseJson(R"({"method":"time","params":{"stamp":{"type":"ntp","seconds":1,"fraction":2147483648}}})"));
    Sim.Simulator().SendMeta(0, qeltest::ParseJson(R"({"method":"fill","params":[5]})"));
    // Lower than the level before it, so that the current and the maximum level differ: 3 and 5.
    Sim.Simulator().SendMeta(0, qeltest::ParseJson(R"({"method":"fill","params":[3]})"));
    // The messages are taken in asynchronously. They are sent one after the other on the same
    // stream, so once the last level, 3, is visible, the time and the level 5 have arrived too.
    ASSERT_TRUE(qeltest::WaitUntil([] { return QEL_Stream_GetSessionDeviceCurrFillLevel(kSession, kDevice) == 3; }));

    // Starts only after the wait, because each poll there is itself an export call and would add
    // an unpredictable number of records.
    qeltest::CLogCapture Capture;
    QEL_Stream_Info Info{};
    QEL_Stream_GetSessionDeviceStateEx(kSession, kDevice);
    QEL_Stream_ReadSessionDeviceStateInfo(kSession, kDevice, &Info);
    // Device 8 was never connected, which gives -3. The call below names the existing device but
    // passes no output, which gives -1.
    QEL_Stream_ReadSessionDeviceErrorInfo(kSession, kDevice + 1, &Info);
    QEL_Stream_ReadSessionDeviceErrorInfo(kSession, kDevice, nullptr);
    QEL_Stream_GetSessionDeviceCurrFillLevel(kSession, kDevice);
    QEL_Stream_GetSessionDeviceMaxFillLevel(kSession, kDevice);
    // Another short form, logged as QEL_Stream_GetSessionDeviceAliveCounter with "SesId: 0". It
    // returns the counter itself and no return code, and the expected value is 0.
    QEL_Stream_GetDeviceAliveCounter(kDevice);
    // The time in seconds: 1 + 2147483648 / 4294967296 = 1.5.
    QEL_Stream_GetSessionDeviceConnectionTime(kSession, kDevice);
    // The same time as a 64-bit NTP value, with the seconds in the upper 32 bits: 1 * 4294967296 +
    // 2147483648 = 6442450944.
    QEL_Stream_GetSessionDeviceConnectionTimeNtp(kSession, kDevice);
    // An unknown session gives the time 0 and no error code, so a caller can't tell it from a real
    // time of 0.
    QEL_Stream_GetSessionDeviceConnectionTime(kNoSession, kDevice);
    QEL_Stream_GetDeviceConnectionTimeNtp(kDevice);

    const std::vector<std::string> Expected = {
        "QEL_Stream_GetSessionDeviceStateEx called... (SesId: 1 DevId: 7)",
        "QEL_Stream_GetSessionDeviceStateEx RetCode: 0",
        "QEL_Stream_ReadSessionDeviceStateInfo called... (SesId: 1 DevId: 7)",
        "QEL_Stream_ReadSessionDeviceStateInfo RetCode: 0",
        "QEL_Stream_ReadSessionDeviceErrorInfo called... (SesId: 1 DevId: 8)",
        "QEL_Stream_ReadSessionDeviceErrorInfo RetCode: -3",
        "QEL_Stream_ReadSessionDeviceErrorInfo called... (SesId: 1 DevId: 7)",
        "QEL_Stream_ReadSessionDeviceErrorInfo RetCode: -1",
        "QEL_Stream_GetSessionDeviceCurrFillLevel called... (SesId: 1 DevId: 7)",
        "QEL_Stream_GetSessionDeviceCurrFillLevel CurrFillLevel: 3",
        "QEL_Stream_GetSessionDeviceMaxFillLevel called... (SesId: 1 DevId: 7)",
        "QEL_Stream_GetSessionDeviceMaxFillLevel MaxFillLevel: 5",
        "QEL_Stream_GetSessionDeviceAliveCounter called... (SesId: 0 DevId: 7)",
        "QEL_Stream_GetSessionDeviceAliveCounter AliveCounter: 0",
        "QEL_Stream_GetSessionDeviceConnectionTime called... (SesId: 1 DevId: 7)",
        "QEL_Stream_GetSessionDeviceConnectionTime ConnectionTime: 1.5",
        "QEL_Stream_GetSessionDeviceConnectionTimeNtp called... (SesId: 1 DevId: 7)",
        "QEL_Stream_GetSessionDeviceConnectionTimeNtp ConnectionTime: 6442450944",
        "QEL_Stream_GetSessionDeviceConnectionTime called... (SesId: 9 DevId: 7)",
        "QEL_Stream_GetSessionDeviceConnectionTime ConnectionTime: 0",
        "QEL_Stream_GetSessionDeviceConnectionTimeNtp called... (SesId: 0 DevId: 7)",
        "QEL_Stream_GetSessionDeviceConnectionTimeNtp ConnectionTime: 0",
    };
    // Compares the whole lists at once, so a change in the number or order of the records fails as
    // well as a changed text.
    EXPECT_EQ(ExportRecords(Capture), Expected);
}
