#pragma once

// Timers and threads of a device.
// - Each device is bound to one CAsyncIo of the system (handed out in turn) whose one I/O worker
//   thread runs every handler of the device: the command client's callbacks, the data object's
//   stream, 20 ms synchroniser tick and alive watchdog, and the deadline's CheckDeadline. The
//   state operations run there, but for ProvideDiscardedMeasurement, which a host thread may call.
// - Host threads call the life cycle (Connect, PrepareReconnect, ConnectForStart/Stop, TearDown),
//   the signal table and the state and error queries; the tables and the command client pointer
//   are guarded by their mutexes, the state and error code are atomics. The worker reaches the
//   data object only through a check under its mutex: between PrepareReconnect and Connect there
//   is none, and a command connection then acts for nothing.
// - The one deadline (connect, start and stop timeouts), a CDeadline, is armed by host and worker
//   alike; TearDown stops it, which cancels it and waits until no wait is pending. A start's or
//   stop's time-out is armed once for the host's call: repetitions after an end of stream keep it.
// - A second CDeadline spaces those repetitions (20 ms doubling to 1 s); its expiry reconnects on
//   the worker. TearDown stops it too.
// - The command connection's rules live in one CCommandConnection under its own mutex: who holds
//   the connection (readiness check, start, stop or packet rate), claims deferred behind the
//   packet rate, the back-off, the command port and the packet rate's outcome. ChoosePacketRate
//   blocks its host thread up to 3000 ms on that object's condition, which the worker signals,
//   then closes with waiting; a rate whose connection failed holds nothing meanwhile.
// - Detach posts a barrier to the worker and waits for it, so that no callback is inside the
//   device once it returns; the data object's destructor waits for its own handlers likewise.
//   Neither waits once the service is stopped.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "base/Error.h"
#include "base/Logger.h"
#include "core/CommandConnection.h"
#include "core/DeviceDataInterface.h"
#include "core/SessionOptions.h"
#include "transport/CommunicationServices.h"
#include "transport/Deadline.h"
#include "transport/DeviceCommandClientInterface.h"

namespace Stream
{
class CAsyncIo;
class CDeviceData;
class CDeviceInterface;
class CSignal;
namespace Http
{
namespace JsonRpc
{
class CDeviceCommandClient;
}
}  // namespace Http

// Device states as the state word holds them; 2 is never set.
enum EState : std::int32_t
{
    Idle = 0,
    Initialized = 1,
    Running = 3,
    Providing = 4,
    Synchronized = 5,
    Error = 6,
    Disconnecting = 7,
    StartPrepared = 8,
    StopPrepared = 9
};

// One networked acquisition device of a session: its configuration, its signal table, its
// device data object and command client, and the state machine with its one deadline.
class CDevice : public CDeviceDataInterface, public CDeviceCommandClientInterface
{
public:
    // The command whose response the device awaits.
    enum ECommand : std::int32_t
    {
        None = 0,
        Subscribe = 1,
        Unsubscribe = 2,
        Rate = 3
    };

    // Time limits; Timeout::max() means no limit.
    using Timeout = std::chrono::microseconds;
    // Host milliseconds as a time limit; 0 means no limit.
    static Timeout TimeoutFromMilliseconds(std::uint32_t Milliseconds);

    CDevice(int Id, bool SampleRateGroups, bool QelTime, const std::string& IPAddr,
            const CCommunicationServices& Services, CDeviceInterface* Session, std::shared_ptr<CAsyncIo> AsyncIo);
    // Configuration-file device: id 0, no address, the built-in services table.
    CDevice(CDeviceInterface* Session, std::shared_ptr<CAsyncIo> AsyncIo);
    // Tears down on a host thread; it waits for the device's handlers.
    ~CDevice() override;

    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // Host side of the life cycle.
    void Connect();
    EError PrepareReconnect();
    // Opens the command connection for the start or the stop of a measurement; while a packet
    // rate holds the connection, the start or stop follows once it is done.
    void ConnectForStart();
    void ConnectForStop();
    // Asks the device for a packet rate over a command connection of its own and waits at most
    // 3000 ms for the answer, then for the close; host threads only, in any state. Sets no state
    // or error code. CommandPending at once while another command holds the connection or
    // another rate waits. A rate whose connection fails holds back no other command meanwhile.
    EError ChoosePacketRate(double PacketRate);

    // State and errors, readable from any thread.
    std::int32_t GetState() const { return m_State.load(); }
    std::int32_t GetErrorCode() const { return m_ErrorCode.load(); }
    std::string GetStateInfo() const;
    EError GetError() const;
    std::string GetErrorInfo() const;
    static std::string GetStateText(std::int32_t State);

    // Configuration.
    const std::string& GetIPAddr() const { return m_IPAddr; }
    const CCommunicationServices& GetServices() const { return m_Services; }
    bool GetSampleRateGroups() const { return m_SampleRateGroups; }
    void SetSampleRateGroups(bool SampleRateGroups) { m_SampleRateGroups = SampleRateGroups; }
    bool GetQelTime() const { return m_QelTime.load(); }
    void SetQelTime(bool QelTime) { m_QelTime = QelTime; }
    std::uint64_t GetSampleRateMultiplicator() const { return m_SampleRateMultiplicator; }
    void SetSampleRateMultiplicator(std::uint64_t Multiplicator) { m_SampleRateMultiplicator = Multiplicator; }
    std::uint32_t GetTimestampAdjustment() const { return m_TimestampAdjustment; }
    void SetTimestampAdjustment(std::uint32_t Seconds) { m_TimestampAdjustment = Seconds; }
    bool IsTriggered() const { return m_Triggered.load(); }
    void SetTriggered(bool Triggered) { m_Triggered = Triggered; }
    Timeout GetConnectTimeout() const { return m_ConnectTimeout.load(); }
    void SetConnectTimeout(Timeout Limit) { m_ConnectTimeout = Limit; }
    Timeout GetStartTimeout() const { return m_StartTimeout.load(); }
    void SetStartTimeout(Timeout Limit) { m_StartTimeout = Limit; }

    // The device's object of the configuration file, its signals in id order under the table's
    // mutex; internal timestamps signals (negative ids) are left out.
    Json::Value ToJson() const;
    // Sets id, address and options of a device made by the configuration constructor and adds
    // the signals; a signal with a negative id, or an id present already, is skipped.
    void FromJson(const Json::Value& Object);

    // The device data object while connected, else null; host threads only.
    CDeviceData* GetDataObject() const { return m_DataObject.get(); }
    // Read(data object) while connected, from any thread; the object stays alive meanwhile.
    void ReadDataObject(const std::function<void(const CDeviceData&)>& Read) const;
    std::shared_ptr<Http::JsonRpc::CDeviceCommandClient> GetCommandClient() const;

    // Signal table; each operation takes the table's mutex for its own walk.
    bool HasSignal(int SignalId) const;
    bool HasSignals() const;
    // Null for a negative id or one not present; the shared pointer keeps the signal alive.
    std::shared_ptr<CSignal> GetSignal(int SignalId) const;
    // The kind-2 signal of the rate's key; the shared pointer keeps it alive.
    std::shared_ptr<CSignal> FindGroupTimestampSignal(double SampleRateFreq) const;
    // After the subscribe answer: no signal the measurement serves has a group rate; refused
    // signals and the time channels only they would serve do not count.
    bool HasNoGroupRates() const;
    // Builds a host's signal with this device's rate settings and the session's options and adds
    // it; SignalAlreadyExisting when the id is present.
    EError AddSignal(int SigId, const std::string& Path, std::int32_t Kind, double SampleRateFreq,
                     const SessionOptions& Options);
    void SetGroupBufferMinDuration(double SampleRateFreq, std::uint32_t MinDuration);
    void ClearSignals();
    // Calls Visit for every signal in ascending id under the table's mutex; Visit must not
    // call back into the table.
    void ForEachSignal(const std::function<void(CSignal&)>& Visit) const;

    // Group operations of the host threads (DeviceGroups.cpp). A group is the signals whose
    // SampleRateFreq equals the rate exactly; each member's signal data is held while in use.
    // The alignment skips, in every member, the unread measurements ahead of the one nearest
    // to the first valid timestamp and marks the group; true once it is marked.
    bool DiscardFirstMeasurements(double SampleRateFreq, double FirstValidTimestamp);
    bool DiscardFirstMeasurementsNtp(double SampleRateFreq, std::uint64_t FirstValidTimestamp);
    std::uint32_t GetGroupMinMeasurements(double SampleRateFreq) const;
    std::uint32_t GetGroupMaxMeasurements(double SampleRateFreq) const;
    EError UnreadGroupMeasurements(double SampleRateFreq, std::uint32_t Number);
    EError ResetGroupMeasurements(double SampleRateFreq);
    EError RefuseGroupInternalTimestamps(double SampleRateFreq, std::uint32_t Number);
    bool IsGroupSynchronized(double SampleRateFreq) const;
    // One sample interval after the latest first common timestamp of the groups; 0 while none.
    double GetFirstCommonTimestamp() const;
    std::uint64_t GetFirstCommonTimestampNtp() const;
    // One step per device: when Ready() holds, a group not yet marked is aligned on
    // FirstValidTimestamp() (a 32.32 value, used as seconds unless Ntp). True when the group
    // may be counted.
    bool AlignGroupOnce(double SampleRateFreq, bool Ntp, const std::function<bool()>& Ready,
                        const std::function<std::uint64_t()>& FirstValidTimestamp);

    // CDeviceDataInterface and CDeviceCommandClientInterface.
    int GetId() override { return m_Id; }
    EError AddSignal(CSignal* Signal) override;
    EError RemoveSignal(CSignal* Signal) override;
    CSignal* FindSignalByPath(const std::string& Path) override;
    CSignal* FindTimestampSignal(std::uint64_t RateKey) override;
    bool AllSignalDataRegistered() override;
    bool AllSignalDataDeregistered() override;
    void OnGroupsSynchronized() override;
    void OnGroupsProvidingData() override;
    void OnSignalDataRegistered() override;
    void OnSignalDataDeregistered() override;
    void OnStreamInit() override;
    void ReportError(EError Code) override;
    CDeviceInterface* GetSession() override { return m_Session; }

    void OnCommandConnect() override;
    void OnCommandClosed() override;
    void OnCommandResponse(const Json::Value& Response) override;
    void OnCommandEof() override;
    void OnCommandFailed() override;

private:
    using EPurpose = CCommandConnection::EPurpose;
    using SignalTable = std::map<int, std::shared_ptr<CSignal>>;

    void CreateCommandClient();
    void ConnectCommandClient(const std::string& Port);
    void CloseCommandClient();
    void CloseStaleConnection(std::int32_t State);
    void TearDown();
    void DeleteDataObject();
    // Use(data object) while connected; the object stays alive meanwhile.
    void UseDataObject(const std::function<void(CDeviceData&)>& Use);
    // The data object on the worker thread, or null between PrepareReconnect and Connect; it
    // stays alive until the worker's handler returns, since it is deleted only after Detach.
    CDeviceData* DataObjectOnWorker() const;
    // Waits until no callback of this device runs on the worker thread; later ones return at once.
    void Detach();
    bool IsServiceStopped() const;

    // Deadline: Timeout::max() parks it.
    void ArmDeadline(Timeout Limit);
    // Expiry callback, on the worker thread.
    void CheckDeadline();
    // After an end of stream in StartPrepared or StopPrepared: reconnects once the back-off has
    // passed, which then doubles up to its cap.
    void ScheduleResend();
    // Expiry of the back-off, on the worker thread.
    void Resend();
    // The first subscribe or unsubscribe of a host's start or stop arms the deadline.
    void ArmForHostCommand();

    // State operations.
    void InitInstance();
    void ReadyInstance();
    void ReadyInstanceDone();
    void InitMeasurement(CDeviceData& DataObject);
    void StartMeasurement();
    void ProvideMeasurement();
    void ProvideDiscardedMeasurement();
    // The host-side step parks the deadline on the worker thread, after the worker's own steps.
    void ParkDeadlineIfSynchronized();
    void StopMeasurement(CDeviceData& DataObject);
    void ExitMeasurement();
    void ErrorInstance(EError Code);
    // Runs Body; an exception is logged under Operation and ends in Error with Code.
    void Guarded(const char* Operation, EError Code, const std::function<void()>& Body);
    bool IsInError() const { return m_State.load() == Error; }

    void ChooseSignals(CDeviceData& DataObject);

    template <typename Time>
    bool DiscardFirst(double SampleRateFreq, Time FirstValid);

    // Packet rate (DeviceCommands.cpp).
    void SendRate();
    // The rate's connection cannot carry it: the rate holds it no more.
    void DropRate();
    // A packet rate that ends without its answer awaits none any more.
    void EndPendingRate();
    void OnRateResponse(const Json::Value& Response);

    // Subscribe and unsubscribe commands.
    void SendSubscribe(CDeviceData& DataObject);
    void SendUnsubscribe(CDeviceData& DataObject);
    void SendSignalCommand(CDeviceData& DataObject, ECommand Command, const char* Suffix, bool CSignal::*Chosen);
    void OnSubscribeResponse(const Json::Value& Response);
    void OnUnsubscribeResponse(const Json::Value& Response);
    // Sets the flags of a subscribe or unsubscribe answer; ResponseReceived afterwards.
    void HandleResponse(const Json::Value& Response, bool Subscribing);
    // Both under the signal table's mutex.
    void MarkSubscribed(bool OnlyChosen, bool Subscribed);
    void DropRefusedPaths(const std::vector<std::string>& Paths);

    CSignal* FindByPathLocked(const std::string& Path) const;

    std::atomic<std::int32_t> m_State{Idle};
    std::atomic<std::int32_t> m_ErrorCode{Ok};
    int m_Id;
    std::string m_IPAddr;
    CCommunicationServices m_Services;
    bool m_SampleRateGroups;
    std::atomic<bool> m_QelTime;
    std::uint64_t m_SampleRateMultiplicator = 5;
    std::uint32_t m_TimestampAdjustment = 0;
    std::atomic<bool> m_Triggered{false};
    std::unique_ptr<CDeviceData> m_DataObject;
    // Guards m_DataObject against the other devices' workers reading the session's common time.
    mutable std::mutex m_DataObjectMutex;
    CDeviceInterface* m_Session;
    std::shared_ptr<CAsyncIo> m_AsyncIo;
    std::shared_ptr<Http::JsonRpc::CDeviceCommandClient> m_CommandClient;
    mutable std::mutex m_CommandClientMutex;
    // Owner of the command connection, claims, back-off, command port and packet rate.
    CCommandConnection m_Connection;
    // Set while the device is torn down: callbacks from the worker thread return at once.
    std::atomic<bool> m_Detached{false};

    // Exactly one wait is pending while the device lives.
    CDeadline m_Deadline;
    // Spaces the repetitions of a subscribe or unsubscribe whose connection ended.
    CDeadline m_Resend;

    std::atomic<Timeout> m_StartTimeout{Timeout::max()};
    std::atomic<Timeout> m_ConnectTimeout{Timeout::max()};
    SignalTable m_Signals;
    // Serialises the readiness check and the alignment of the group counts.
    std::mutex m_AlignmentMutex;
    mutable std::mutex m_SignalsMutex;
    std::atomic<std::int32_t> m_PendingCommand{None};
    std::atomic<bool> m_ResponseReceived{false};

    Logger::SeverityLogger m_Log;
};
}  // namespace Stream
