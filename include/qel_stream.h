#ifndef QEL_STREAM_H
#define QEL_STREAM_H

/* QEL Stream client library: flat C interface. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(QEL_STREAM_BUILDING)
#define QEL_STREAM_API __attribute__((visibility("default")))
#else
#define QEL_STREAM_API
#endif

#ifdef __cplusplus
#define QEL_STREAM_STATIC_ASSERT(Condition, Message) static_assert(Condition, Message)
extern "C" {
#else
#define QEL_STREAM_STATIC_ASSERT(Condition, Message) _Static_assert(Condition, Message)
#endif

/* One entry of a device's table of named TCP services: a NUL-terminated name (at most 15 characters)
   and a port in the machine's byte order. The data stream connects to the port of the entry named
   "daqStream"; a device that names its command port by a service name gets that entry's port. Names
   are compared exactly and the first match wins. A table passed to QEL_Stream_ConnectSessionDevice
   replaces the built-in one whole; with NumServices 0 the built-in table is used:
   {"daqStream", 7411}, {"http", 80}. */
#pragma pack(push, 1)
typedef struct QEL_Stream_Service
{
    char Name[16];
    uint16_t Port;
} QEL_Stream_Service;
#pragma pack(pop)
QEL_STREAM_STATIC_ASSERT(sizeof(QEL_Stream_Service) == 18, "QEL_Stream_Service is 18 bytes");

/* A state or error code with its NUL-terminated text. */
typedef struct QEL_Stream_Info
{
    int32_t Code;
    char Text[128];
} QEL_Stream_Info;
QEL_STREAM_STATIC_ASSERT(sizeof(QEL_Stream_Info) == 132, "QEL_Stream_Info is 132 bytes");

/* List entries, natural alignment; the padding bytes are reserved and never written. */
typedef struct QEL_Stream_SessionListEntry
{
    int32_t SesId;
    uint64_t NumDevices;
    uint64_t NumSignals;      /* entries in its devices' signal tables */
    double SumSampleRateFreq; /* its devices' sums, added in device-id order */
    double SumDataRate;
} QEL_Stream_SessionListEntry;
QEL_STREAM_STATIC_ASSERT(sizeof(QEL_Stream_SessionListEntry) == 40, "QEL_Stream_SessionListEntry is 40 bytes");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_SessionListEntry, NumDevices) == 8, "NumDevices at 8");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_SessionListEntry, NumSignals) == 16, "NumSignals at 16");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_SessionListEntry, SumSampleRateFreq) == 24, "SumSampleRateFreq at 24");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_SessionListEntry, SumDataRate) == 32, "SumDataRate at 32");

/* Addresses are dotted decimal, NUL-terminated; 0.0.0.0 and port 0 before a first connection. */
typedef struct QEL_Stream_DeviceListEntry
{
    int32_t SesId;
    int32_t DevId;
    char CommandAddress[16]; /* peer of the last command connection */
    uint16_t CommandPort;
    char DataAddress[16]; /* peer of the data stream */
    uint16_t DataPort;
    uint64_t NumSignals;      /* entries in the device's signal table */
    double SumSampleRateFreq; /* configured group rates, added in signal-id order */
    double SumDataRate;       /* rates of the signals' data, added in signal-id order */
} QEL_Stream_DeviceListEntry;
QEL_STREAM_STATIC_ASSERT(sizeof(QEL_Stream_DeviceListEntry) == 72, "QEL_Stream_DeviceListEntry is 72 bytes");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_DeviceListEntry, DevId) == 4, "DevId at 4");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_DeviceListEntry, CommandAddress) == 8, "CommandAddress at 8");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_DeviceListEntry, CommandPort) == 24, "CommandPort at 24");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_DeviceListEntry, DataAddress) == 26, "DataAddress at 26");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_DeviceListEntry, DataPort) == 42, "DataPort at 42");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_DeviceListEntry, NumSignals) == 48, "NumSignals at 48");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_DeviceListEntry, SumSampleRateFreq) == 56, "SumSampleRateFreq at 56");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_DeviceListEntry, SumDataRate) == 64, "SumDataRate at 64");

/* Texts at most 127 characters, NUL-terminated; internal timestamps signals have negative ids. */
typedef struct QEL_Stream_SignalListEntry
{
    int32_t SesId;
    int32_t DevId;
    int32_t SigId;
    char Path[128];        /* empty for a group's time channel */
    double SampleRateFreq; /* configured group rate in Hz, 0.0 for a signal of its own rate */
    double DataRate;       /* rate of the signal's data in Hz, 0.0 without signal data */
    char Unit[128];        /* empty without signal data */
} QEL_Stream_SignalListEntry;
QEL_STREAM_STATIC_ASSERT(sizeof(QEL_Stream_SignalListEntry) == 288, "QEL_Stream_SignalListEntry is 288 bytes");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_SignalListEntry, SigId) == 8, "SigId at 8");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_SignalListEntry, Path) == 12, "Path at 12");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_SignalListEntry, SampleRateFreq) == 144, "SampleRateFreq at 144");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_SignalListEntry, DataRate) == 152, "DataRate at 152");
QEL_STREAM_STATIC_ASSERT(offsetof(QEL_Stream_SignalListEntry, Unit) == 160, "Unit at 160");

/* Initialisation and exit; both return 0. Init sets up logging from the settings file beside the
   library, once until Exit. Exit deletes every session and device without waiting for their states,
   closes their connections and joins the worker threads; it returns once they have finished. Exit
   must not race other calls; one that does first waits for the calls of other threads under way
   and holds back those made meanwhile until it returns. Exit also undoes what the settings file
   did to the process's logging core, as far as Boost.Log allows (see the README, "Logging"). */
QEL_STREAM_API int QEL_Stream_Init(void);
QEL_STREAM_API int QEL_Stream_Exit(void);

/* Configuration file: global options, sessions, devices and signals (not states or data).
   Save writes them; Load adds the file's sessions that are not present (unconnected: see
   QEL_Stream_ConnectSession) and sets the global options. Both return 0 whatever the file holds
   (a failure is an ERROR log record; a bad file changes nothing), -1 for a null path. They take
   regular files only: a FIFO, a device or a directory cannot be written or read, at once. Save
   writes a new file beside the named one and renames it over it once complete, so a Save that
   fails leaves the old file whole; it needs a directory the process may write. A replaced file
   keeps its mode, and a symbolic link stays and leads to the new file. Both run on the calling
   thread and return once the whole file is written, or read and applied: they wait for no device
   or connection, so their time grows only with the size of the file. */
QEL_STREAM_API int QEL_Stream_Save(const char* ConfigFile);
QEL_STREAM_API int QEL_Stream_Load(const char* ConfigFile);

/* Global options, copied into sessions created afterwards. Each returns 0 at once. The timestamp
   adjustment is a whole number of seconds, added to every device time the library reports. */
QEL_STREAM_API int QEL_Stream_EnableUseDataRateGroups(void);
QEL_STREAM_API int QEL_Stream_EnableSynchronizeAsynchronous(void);
QEL_STREAM_API int QEL_Stream_EnableLegacyDataRateCalculation(void);
QEL_STREAM_API int QEL_Stream_EnableNtpTimestampUsage(void);
QEL_STREAM_API int QEL_Stream_SetTimestampAdjustment(unsigned Adjustment);
QEL_STREAM_API int QEL_Stream_DisableResyncDetection(void);

/* Sessions and their options: 0, or -3 for a session id that is already taken (InitSession) or
   unknown (the others). The setters return at once. ExitSession waits until every device of the
   session is Idle, Initialized or in Error (polling every 10 ms, at most about 5 s), then 100 ms more,
   and deletes the session with its devices; it stops none, so a device still measuring is deleted as
   it is. */
QEL_STREAM_API int QEL_Stream_InitSession(int SesId);
QEL_STREAM_API int QEL_Stream_ExitSession(int SesId);
QEL_STREAM_API int QEL_Stream_EnableSessionAllowResync(int SesId, bool AllowResync);
QEL_STREAM_API int QEL_Stream_EnableSessionUseDataRateGroups(int SesId);
QEL_STREAM_API int QEL_Stream_EnableSessionSynchronizeAsynchronous(int SesId);
QEL_STREAM_API int QEL_Stream_EnableSessionLegacyDataRateCalculation(int SesId);
QEL_STREAM_API int QEL_Stream_SetSessionTimestampAdjustment(int SesId, unsigned Adjustment); /* whole seconds */

/* Session-wide device control; the short forms act on session 0. Time-outs in ms, 0 = none.
   0, or -3 for an unknown session. They return at once: each device of the session that can take the
   step (start: Initialized with signals; stop: measuring with signals) is set going, the others are
   passed over, and the device states show what followed. */
QEL_STREAM_API int QEL_Stream_ConnectSession(int SesId, unsigned Timeout);
QEL_STREAM_API int QEL_Stream_Connect(unsigned Timeout);
QEL_STREAM_API int QEL_Stream_StartSession(int SesId, unsigned Timeout);
QEL_STREAM_API int QEL_Stream_Start(unsigned Timeout);
QEL_STREAM_API int QEL_Stream_StopSession(int SesId);
QEL_STREAM_API int QEL_Stream_Stop(void);

/* Device status. State codes: -5 Idle, 0 Initialized, 1 start or stop prepared, 2 measuring, -2 Error;
   the extended form reports measuring as 2 running, 3 providing, 4 synchronized. A device that is
   being disconnected, reconnected or deleted with its session reports 0, as Initialized, until it is
   gone or Idle again. The error as a return code. -3 for an unknown session or device. These and the
   status functions below return at once and change nothing. */
QEL_STREAM_API int QEL_Stream_GetSessionDeviceState(int SesId, int DevId);
QEL_STREAM_API int QEL_Stream_GetDeviceState(int DevId);
QEL_STREAM_API int QEL_Stream_GetSessionDeviceStateEx(int SesId, int DevId);
QEL_STREAM_API int QEL_Stream_GetDeviceStateEx(int DevId);
QEL_STREAM_API int QEL_Stream_GetSessionDeviceError(int SesId, int DevId);
QEL_STREAM_API int QEL_Stream_GetDeviceError(int DevId);
/* The extended state code or the error's return code with its text (cut to 127 characters): 0, or -3
   for an unknown session (record untouched) or device ({-1, "Unknown state"} or
   {-1, "General streaming error"}); -1 for a null record. */
QEL_STREAM_API int QEL_Stream_ReadSessionDeviceStateInfo(int SesId, int DevId, QEL_Stream_Info* StateInfo);
QEL_STREAM_API int QEL_Stream_ReadDeviceStateInfo(int DevId, QEL_Stream_Info* StateInfo);
QEL_STREAM_API int QEL_Stream_ReadSessionDeviceErrorInfo(int SesId, int DevId, QEL_Stream_Info* ErrorInfo);
QEL_STREAM_API int QEL_Stream_ReadDeviceErrorInfo(int DevId, QEL_Stream_Info* ErrorInfo);
/* The device's stream: its reported fill levels (0 at each start), the count of signs of life while
   the stream announces an alive interval, and the device time in seconds or in 32.32 fixed point
   (counted from 1900 like every time of the interface; see the signal reads). A sign of life is an
   "alive" message or every tenth receive from the stream (of up to 256 KiB each); while the stream
   announces an alive interval of a seconds, no sign of life for 8 x a + 1 s (truncated to whole seconds)
   puts the device into Error with 10.
   0 for an unknown session or device and for a device that is not connected. */
QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceCurrFillLevel(int SesId, int DevId);
QEL_STREAM_API unsigned QEL_Stream_GetDeviceCurrFillLevel(int DevId);
QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceMaxFillLevel(int SesId, int DevId);
QEL_STREAM_API unsigned QEL_Stream_GetDeviceMaxFillLevel(int DevId);
QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceAliveCounter(int SesId, int DevId);
QEL_STREAM_API unsigned QEL_Stream_GetDeviceAliveCounter(int DevId);
QEL_STREAM_API double QEL_Stream_GetSessionDeviceConnectionTime(int SesId, int DevId);
QEL_STREAM_API double QEL_Stream_GetDeviceConnectionTime(int DevId);
QEL_STREAM_API uint64_t QEL_Stream_GetSessionDeviceConnectionTimeNtp(int SesId, int DevId);
QEL_STREAM_API uint64_t QEL_Stream_GetDeviceConnectionTimeNtp(int DevId);

/* Devices and signals: set-up, start, stop, disconnect and reconnect. 0 on success; -3 for an unknown
   session or device, a device or signal id already taken or a negative SigId; -1 for a null address,
   path or service table or a service name without its NUL. Signals, buffer durations and starts need
   an Initialized device, stops a measuring one: -2 in Error, -4 in another state. Disconnect and
   reconnect refuse a measuring or disconnecting device with -4 (never -2). HasDeviceSignals is false
   for an unknown id. Connect, start, stop and reconnect return at once; the device then moves through
   its states on a worker thread (see the status functions). Disconnect sleeps 50 ms, then deletes the
   device, waiting for its connections to close. A stop removes the device's signals: a start after a
   stop needs its signals declared again, and a start without signals measures nothing and, with a
   time-out, ends in Error with 9 when it expires. */
QEL_STREAM_API int QEL_Stream_ConnectSessionDevice(int SesId, int DevId, const char* IPAddr,
                                                   const QEL_Stream_Service* Services, size_t NumServices,
                                                   unsigned Timeout);
QEL_STREAM_API int QEL_Stream_ConnectDevice(int DevId, const char* IPAddr, const QEL_Stream_Service* Services,
                                            size_t NumServices, unsigned Timeout);
QEL_STREAM_API int QEL_Stream_InitSessionDeviceSignal(int SesId, int DevId, int SigId, const char* SigPath);
QEL_STREAM_API int QEL_Stream_InitDeviceSignal(int DevId, int SigId, const char* SigPath);
QEL_STREAM_API int QEL_Stream_InitSessionDeviceGroupSignal(int SesId, int DevId, int SigId, const char* SigPath,
                                                           double SampleRateFreq, bool SampleRateTimeChan);
QEL_STREAM_API int QEL_Stream_InitDeviceGroupSignal(int DevId, int SigId, const char* SigPath, double SampleRateFreq,
                                                    bool SampleRateTimeChan);
QEL_STREAM_API bool QEL_Stream_HasSessionDeviceSignals(int SesId, int DevId);
QEL_STREAM_API bool QEL_Stream_HasDeviceSignals(int DevId);
/* TrigType 0 or below starts the device on its own. Above 0 it is triggered: the triggered devices of
   a session that have signals share one time base, their groups count nothing until every one of them
   provides data, and each is aligned on the session's first common timestamp. */
QEL_STREAM_API int QEL_Stream_StartSessionDevice(int SesId, int DevId, int TrigType, unsigned Timeout);
QEL_STREAM_API int QEL_Stream_StartDevice(int DevId, int TrigType, unsigned Timeout);
QEL_STREAM_API int QEL_Stream_StopSessionDevice(int SesId, int DevId);
QEL_STREAM_API int QEL_Stream_StopDevice(int DevId);
QEL_STREAM_API int QEL_Stream_DisconnectSessionDevice(int SesId, int DevId);
QEL_STREAM_API int QEL_Stream_DisconnectDevice(int DevId);
QEL_STREAM_API int QEL_Stream_ReconnectSessionDevice(int SesId, int DevId);
QEL_STREAM_API int QEL_Stream_ReconnectDevice(int DevId);
/* Asks the device for a packet rate: opens the device's command connection, sends the request and
   blocks the calling thread until the answer, at most 3000 ms, then until the connection is closed
   again. Any state; the command does not change it.
   0: accepted (also when a device without the command is asked for exactly 0.06).
   -6: another command of the device is pending; returned at once, nothing sent.
   -7: no answer, always after the whole 3000 ms: the device has no command port yet (its stream has
   not sent "init"), the connection could not be made, the device closed it before answering, or
   what it answered is not JSON.
   -8: the device answered with an error, or with members of the wrong JSON types (an answer or
   "error" that is not an object, a "code" that is not an integer, a "message" or "data" element that
   is not text).
   -9: the device does not offer the command (error -32601).
   -1: the answer holds neither "result" nor "error".
   Buffer durations are whole seconds at the signal's (the group's) rate; 0 keeps the default. Each
   ring holds at most 2^28 elements, whatever the duration and rate ask for. */
QEL_STREAM_API int QEL_Stream_ChooseSessionDevicePacketRate(int SesId, int DevId, double Rate);
QEL_STREAM_API int QEL_Stream_ChooseDevicePacketRate(int DevId, double Rate);
QEL_STREAM_API int QEL_Stream_SetSessionDeviceLegacyDataRateCalculation(int SesId, int DevId,
                                                                        bool LegacyDataRateCalculation);
QEL_STREAM_API int QEL_Stream_SetDeviceLegacyDataRateCalculation(int DevId, bool LegacyDataRateCalculation);
QEL_STREAM_API int QEL_Stream_SetSessionDeviceSignalBufferMinDuration(int SesId, int DevId, int SigId,
                                                                      unsigned MinDuration);
QEL_STREAM_API int QEL_Stream_SetDeviceSignalBufferMinDuration(int DevId, int SigId, unsigned MinDuration);
QEL_STREAM_API int QEL_Stream_SetSessionDeviceGroupBufferMinDuration(int SesId, int DevId, double SampleRateFreq,
                                                                     unsigned MinDuration);
QEL_STREAM_API int QEL_Stream_SetDeviceGroupBufferMinDuration(int DevId, double SampleRateFreq, unsigned MinDuration);

/* Signal reads. Counts and positions are in elements; timestamps in seconds, or 32.32 fixed point
   (whole seconds in the high half) for the Ntp forms. Every time of the interface is device time in
   the NTP layout: seconds from 1 January 1900 as the device's clock counts them, plus the timestamp
   adjustment; the library converts no epoch. All return at once.
   A plain signal (declared with QEL_Stream_InitSessionDeviceSignal) is read with the Values read
   and the Timestamps read, or the TimestampsNtp read under the NTP timestamp option (the other of
   the two then gives -101); its Min and Max counts are the smaller and the larger of its unread
   values and unread timestamps. Of a group (QEL_Stream_InitSessionDeviceGroupSignal), a member
   holds values only and the time channel timestamps only: both are read with the Measurements read
   (exactly NumMeasurements after skipping StartOffset, or nothing; the time channel's timestamps in
   seconds, so under the NTP timestamp option it gives -101), located with MeasurementPos and moved
   back with the Unread function; their Min and Max counts are 0, the group functions count them.
   Codes: 0; -3 for an unknown session, device or signal; the reads need a measuring device (-2 in
   Error, -4 in another state); -1 for a read that does not suit the signal's kind, or for a null
   count output, which is refused before any other check and consumes nothing; -100 while the
   signal is not subscribed, -101 when nothing (or too little) is unread, -103 once after the
   device's data overran the read position (that read consumes
   what it asked for without counting it); -102 never comes from a read, since a ring never holds more
   than it can give (as a device's error it is a stream block longer than 32768 bytes). A failing
   read's code stays on its signal, reported as
   the device's error while the device has none.
   Counts give 0 and positions all ones where there is nothing to count. A read given a null buffer
   reads nothing: once the session, device, state, signal and kind checks have passed it returns 0,
   stores 0 at its count output, and leaves the signal's read position and stored error code as they
   were. */
QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceSignalMeasurementPos(int SesId, int DevId, int SigId);
QEL_STREAM_API unsigned QEL_Stream_GetDeviceSignalMeasurementPos(int DevId, int SigId);
QEL_STREAM_API int QEL_Stream_UnreadSessionDeviceSignalMeasurements(int SesId, int DevId, int SigId,
                                                                    unsigned NumMeasurements);
QEL_STREAM_API int QEL_Stream_UnreadDeviceSignalMeasurements(int DevId, int SigId, unsigned NumMeasurements);
QEL_STREAM_API int QEL_Stream_ReadSessionDeviceSignalMeasurements(int SesId, int DevId, int SigId, double* Measurements,
                                                                  unsigned NumMeasurements,
                                                                  unsigned* NumMeasurementsRead, unsigned StartOffset);
QEL_STREAM_API int QEL_Stream_ReadDeviceSignalMeasurements(int DevId, int SigId, double* Measurements,
                                                           unsigned NumMeasurements, unsigned* NumMeasurementsRead,
                                                           unsigned StartOffset);
QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceSignalMinMeasurements(int SesId, int DevId, int SigId);
QEL_STREAM_API unsigned QEL_Stream_GetDeviceSignalMinMeasurements(int DevId, int SigId);
QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceSignalMaxMeasurements(int SesId, int DevId, int SigId);
QEL_STREAM_API unsigned QEL_Stream_GetDeviceSignalMaxMeasurements(int DevId, int SigId);
QEL_STREAM_API int QEL_Stream_ReadSessionDeviceSignalValues(int SesId, int DevId, int SigId, double* Values,
                                                            unsigned MaxValues, unsigned* NumValuesRead);
QEL_STREAM_API int QEL_Stream_ReadDeviceSignalValues(int DevId, int SigId, double* Values, unsigned MaxValues,
                                                     unsigned* NumValuesRead);
QEL_STREAM_API int QEL_Stream_ReadSessionDeviceSignalTimestamps(int SesId, int DevId, int SigId, double* Timestamps,
                                                                unsigned MaxTimestamps, unsigned* NumTimestampsRead);
QEL_STREAM_API int QEL_Stream_ReadDeviceSignalTimestamps(int DevId, int SigId, double* Timestamps,
                                                         unsigned MaxTimestamps, unsigned* NumTimestampsRead);
QEL_STREAM_API int QEL_Stream_ReadSessionDeviceSignalTimestampsNtp(int SesId, int DevId, int SigId,
                                                                   uint64_t* Timestamps, unsigned MaxTimestamps,
                                                                   unsigned* NumTimestampsRead);
QEL_STREAM_API int QEL_Stream_ReadDeviceSignalTimestampsNtp(int DevId, int SigId, uint64_t* Timestamps,
                                                            unsigned MaxTimestamps, unsigned* NumTimestampsRead);

/* Sample-rate groups, named by their rate in Hz (compared exactly). The count functions align a
   group on the first common timestamp the first time it is ready (0 until then); Min and Max are
   then the smallest and the largest number of unread elements over the group's members: the values
   of each member, the timestamps of its time channel (the host's, or the internal one the library
   adds for a group without), a member without signal data counting 0 for Min. Rate 0.0 counts the
   plain signals' values while the device measures and aligns nothing. Timestamps as for the reads.
   All return at once; the aligning count runs on the caller's thread. Reset, unread and refuse give
   0, -100 when a member has no signal data, -3 for an unknown session or device; the counts and
   timestamps give 0 there. */
QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceGroupMinMeasurements(int SesId, int DevId, double SampleRateFreq);
QEL_STREAM_API unsigned QEL_Stream_GetDeviceGroupMinMeasurements(int DevId, double SampleRateFreq);
QEL_STREAM_API unsigned QEL_Stream_GetSessionDeviceGroupMaxMeasurements(int SesId, int DevId, double SampleRateFreq);
QEL_STREAM_API unsigned QEL_Stream_GetDeviceGroupMaxMeasurements(int DevId, double SampleRateFreq);
QEL_STREAM_API int QEL_Stream_ResetSessionDeviceGroupMeasurements(int SesId, int DevId, double SampleRateFreq);
QEL_STREAM_API int QEL_Stream_ResetDeviceGroupMeasurements(int DevId, double SampleRateFreq);
QEL_STREAM_API int QEL_Stream_UnreadSessionDeviceGroupMeasurements(int SesId, int DevId, double SampleRateFreq,
                                                                   unsigned NumMeasurements);
QEL_STREAM_API int QEL_Stream_UnreadDeviceGroupMeasurements(int DevId, double SampleRateFreq, unsigned NumMeasurements);
QEL_STREAM_API int QEL_Stream_RefuseSessionDeviceGroupInternalTimestamps(int SesId, int DevId, double SampleRateFreq,
                                                                         unsigned NumMeasurements);
QEL_STREAM_API int QEL_Stream_RefuseDeviceGroupInternalTimestamps(int DevId, double SampleRateFreq,
                                                                  unsigned NumMeasurements);
QEL_STREAM_API double QEL_Stream_GetSessionDeviceFirstCommonTimestamp(int SesId, int DevId);
QEL_STREAM_API double QEL_Stream_GetDeviceFirstCommonTimestamp(int DevId);
QEL_STREAM_API uint64_t QEL_Stream_GetSessionDeviceFirstCommonTimestampNtp(int SesId, int DevId);
QEL_STREAM_API uint64_t QEL_Stream_GetDeviceFirstCommonTimestampNtp(int DevId);

/* Lists. On entry *MaxNum is the number of entries the buffer holds; the call stores the number of
   items at *NumAvailable, lowers *MaxNum to it and writes that many entries in id order (paths in
   the order the stream announced them, each path once however often it was announced). With 0 at *MaxNum the buffer may be null. All return at once.
   Return codes: -1 for a null MaxNum or NumAvailable, or a null buffer with *MaxNum above 0;
   otherwise 0 for the sessions, devices and signals lists, in any state; the paths list gives 0 for
   an Initialized device, -3 for an unknown session or device, -2 in Error and -4 in another state.
   A list that does not give 0 writes nothing. */
QEL_STREAM_API int QEL_Stream_ReadSessionsList(QEL_Stream_SessionListEntry* Sessions, size_t* MaxNum,
                                               size_t* NumAvailable);
QEL_STREAM_API int QEL_Stream_ReadDevicesList(QEL_Stream_DeviceListEntry* Devices, size_t* MaxNum,
                                              size_t* NumAvailable);
QEL_STREAM_API int QEL_Stream_ReadSignalsList(QEL_Stream_SignalListEntry* Signals, size_t* MaxNum,
                                              size_t* NumAvailable);
QEL_STREAM_API int QEL_Stream_ReadSessionDeviceSignalPathsList(int SesId, int DevId, char (*SignalPaths)[128],
                                                               size_t* MaxNum, size_t* NumAvailable);
QEL_STREAM_API int QEL_Stream_ReadDeviceSignalPathsList(int DevId, char (*SignalPaths)[128], size_t* MaxNum,
                                                        size_t* NumAvailable);

#ifdef __cplusplus
}
#endif

#endif
