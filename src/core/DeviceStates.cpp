#include "core/Device.h"

#include <stdexcept>

#include <boost/asio/post.hpp>

#include "base/ExceptionBarrier.h"
#include "core/DeviceData.h"
#include "core/Signal.h"
#include "transport/AsyncIo.h"
#include "transport/DeviceCommandClient.h"
#include "transport/HttpConnectionObject.h"

namespace Stream
{
namespace
{
const char* const CommandInterfaceName = "jsonrpc-http";

bool IsMeasuring(std::int32_t State)
{
    return State == Running || State == Providing || State == Synchronized;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// State and errors

std::string CDevice::GetStateText(std::int32_t State)
{
    switch (State)
    {
    case Idle:
        return "Idle state";
    case Initialized:
        return "Initialized for measurement - no signal registered";
    case Running:
        return "Measurement is running - all signals registered";
    case Providing:
        return "Measurement is running - all signals providing data without common timestamps";
    case Synchronized:
        return "Measurement is running - all signals providing data with common timestamps";
    case Error:
        return "Error state";
    case StartPrepared:
        return "Prepared for start measurement - subscribe command is pending";
    case StopPrepared:
        return "Prepared for stop measurement - unsubscribe command is pending";
    default:
        return "Unknown state";
    }
}

std::string CDevice::GetStateInfo() const
{
    return GetStateText(m_State.load());
}

EError CDevice::GetError() const
{
    const std::int32_t Code = m_ErrorCode.load();
    if (Code != Ok)
        return static_cast<EError>(Code);
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    for (const auto& Entry : m_Signals)
    {
        const std::int32_t SignalCode = Entry.second->ErrorCode.load();
        if (SignalCode != Ok)
            return static_cast<EError>(SignalCode);
    }
    return Ok;
}

std::string CDevice::GetErrorInfo() const
{
    const std::int32_t Code = m_ErrorCode.load();
    if (Code != Ok)
        return Stream::GetErrorText(Code);
    std::string Info;
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    for (const auto& Entry : m_Signals)
    {
        const CSignal& Signal = *Entry.second;
        if (Signal.ErrorCode.load() == Ok)
            continue;
        if (Info.empty())
            Info = Signal.GetErrorText() + " - Channel: " + std::to_string(Signal.Id);
        else
            Info += ", " + std::to_string(Signal.Id);
    }
    return Info;
}

// ---------------------------------------------------------------------------------------
// Callbacks of the device data object

void CDevice::OnGroupsSynchronized()
{
    ProvideDiscardedMeasurement();
}

void CDevice::OnGroupsProvidingData()
{
    if (!m_Detached)
        ProvideMeasurement();
}

void CDevice::OnSignalDataRegistered()
{
    if (!m_Detached && m_ResponseReceived.exchange(false))
        StartMeasurement();
}

void CDevice::OnSignalDataDeregistered()
{
    if (!m_Detached && m_ResponseReceived.exchange(false))
        ExitMeasurement();
}

void CDevice::OnStreamInit()
{
    if (!m_Detached)
        InitInstance();
}

void CDevice::ReportError(EError Code)
{
    if (!m_Detached)
        ErrorInstance(Code);
}

// ---------------------------------------------------------------------------------------
// Callbacks of the command client

void CDevice::OnCommandConnect()
{
    if (m_Detached)
        return;
    const EPurpose Purpose = m_Connection.GetOwner();
    // The packet rate's connection, in any state.
    if (Purpose == EPurpose::Rate)
    {
        SendRate();
        return;
    }
    const std::int32_t State = m_State.load();
    if (State == Error)
    {
        ErrorInstance(WrongState);
        return;
    }
    CDeviceData* DataObject = DataObjectOnWorker();
    // Without a data object (a reconnect before its Connect) a connection acts for nothing.
    if (DataObject == nullptr || !CCommandConnection::Fits(Purpose, State))
        CloseStaleConnection(State);
    else if (Purpose == EPurpose::ReadyCheck)
        ReadyInstance();
    else if (Purpose == EPurpose::Start)
        InitMeasurement(*DataObject);
    else
        StopMeasurement(*DataObject);
}

void CDevice::CloseStaleConnection(std::int32_t State)
{
    QEL_LOG(m_Log, WARN) << "Command connection not expected in state " << State << ", closed";
    CloseCommandClient();
}

void CDevice::OnCommandClosed()
{
    // A device without a data object has no stream to be ready for.
    if (!m_Detached && m_State.load() == Idle && DataObjectOnWorker() != nullptr)
        ReadyInstanceDone();
}

void CDevice::OnCommandResponse(const Json::Value& Response)
{
    if (m_Detached)
        return;
    // Cleared before the handler: once it has freed the connection, a packet rate may claim it
    // and set its own command.
    switch (m_PendingCommand.exchange(None))
    {
    case Subscribe:
        m_Connection.ResetBackOff();
        OnSubscribeResponse(Response);
        break;
    case Unsubscribe:
        m_Connection.ResetBackOff();
        OnUnsubscribeResponse(Response);
        break;
    case Rate:
        OnRateResponse(Response);
        break;
    default:
        break;
    }
}

void CDevice::OnCommandEof()
{
    if (m_Detached)
        return;
    // The packet rate's connection ended before its answer: it holds nothing any more.
    if (m_Connection.GetOwner() == EPurpose::Rate)
    {
        DropRate();
        return;
    }
    // The subscribe or unsubscribe is sent again over a new connection, after the back-off and
    // within the deadline the host's call armed.
    const std::int32_t State = m_State.load();
    if (State == StartPrepared)
    {
        m_State = Initialized;
        ScheduleResend();
    }
    else if (State == StopPrepared)
    {
        m_State = Running;
        ScheduleResend();
    }
}

void CDevice::OnCommandFailed()
{
    if (m_Detached)
        return;
    const EPurpose Purpose = m_Connection.Release();
    if (Purpose == EPurpose::Rate)
    {
        DropRate();
        return;
    }
    if (Purpose != EPurpose::Start && Purpose != EPurpose::Stop)
        return;
    // The start or stop never got its answer: its connection could not be made or broke.
    const std::int32_t State = m_State.load();
    const bool NotSent = State == Initialized || IsMeasuring(State);
    if (NotSent || m_PendingCommand.load() != None)
        ErrorInstance(CommandClientError);
}

// ---------------------------------------------------------------------------------------
// State operations

void CDevice::Guarded(const char* Operation, EError Code, const std::function<void()>& Body)
{
    CatchAndLog(m_Log, {Operation}, Body, [this, Code] { ErrorInstance(Code); });
}

void CDevice::InitInstance()
{
    QEL_LOG_SCOPE();
    if (IsInError())
        return;
    const CDeviceData* DataObject = DataObjectOnWorker();
    if (DataObject == nullptr)
        return;
    Guarded("Stream::CDevice::InitInstance", ConnectDeviceException, [this, DataObject] {
        QEL_LOG(m_Log, INFO) << "Device stream ready";
        const auto* Interface = dynamic_cast<const Http::CHttpConnectionObject*>(DataObject->GetConnectionObject());
        if (Interface == nullptr || Interface->GetName() != CommandInterfaceName)
            throw std::runtime_error("Unknown or missing command interface connection object");
        m_Connection.SetPort(Interface->GetPort());
        // A repeated "init" only checks the connection again, and only while no command uses it.
        const std::int32_t State = m_State.load();
        const EPurpose Purpose = m_Connection.GetOwner();
        if ((State != Idle && State != Initialized) || (Purpose != EPurpose::None && Purpose != EPurpose::Rate))
            return;
        const auto Client = GetCommandClient();
        Client->SetHttpVersion(Interface->GetHttpVersion());
        Client->SetHttpPath(Interface->GetHttpPath());
        Client->SetContentType("application/json");
        Client->SetJsonRpcVersion("2.0");
        m_Connection.Claim(EPurpose::ReadyCheck, false);
    });
}

void CDevice::ReadyInstance()
{
    QEL_LOG_SCOPE();
    if (IsInError())
        return;
    Guarded("Stream::CDevice::ReadyInstance", InitDeviceException, [this] { CloseCommandClient(); });
}

void CDevice::ReadyInstanceDone()
{
    QEL_LOG_SCOPE();
    if (IsInError())
        return;
    Guarded("Stream::CDevice::ReadyInstanceDone", ReadyDeviceException, [this] {
        m_Deadline.Park();
        m_State = Initialized;
        QEL_LOG(m_Log, INFO) << "Initialized state reached";
    });
}

void CDevice::InitMeasurement(CDeviceData& DataObject)
{
    QEL_LOG_SCOPE();
    Guarded("Stream::CDevice::InitMeasurement", InitMeasurementException, [this, &DataObject] {
        DataObject.ResetFillLevels();
        DataObject.ResetInternalSignalId();
        DataObject.SetGroupsInUse(false);
        ChooseSignals(DataObject);
        DataObject.AdvanceDeviceTime();
        ArmForHostCommand();
        SendSubscribe(DataObject);
        m_State = StartPrepared;
        QEL_LOG(m_Log, INFO) << "StartPrepared state reached";
    });
}

void CDevice::ChooseSignals(CDeviceData& DataObject)
{
    const bool UseAvailableList = DataObject.GetAvailableSignalPathCount() != 0;
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    for (auto& Entry : m_Signals)
    {
        CSignal& Signal = *Entry.second;
        if (m_SampleRateGroups)
            DataObject.SetGroupsInUse(true);
        Signal.ToSubscribe = false;
        Signal.Subscribed = false;
        Signal.ErrorCode = Ok;
        if (UseAvailableList)
            Signal.ToSubscribe = DataObject.IsSignalPathAvailable(Signal.Reference);
        else
            Signal.ToSubscribe = Signal.Reference.find("Connector0") == std::string::npos;
    }
}

void CDevice::StartMeasurement()
{
    QEL_LOG_SCOPE();
    CDeviceData* DataObject = DataObjectOnWorker();
    if (IsInError() || DataObject == nullptr)
        return;
    Guarded("Stream::CDevice::StartMeasurement", StartMeasurementException, [this, DataObject] {
        CloseCommandClient();
        if (m_SampleRateGroups && HasNoGroupRates())
            m_Deadline.Park();
        QEL_LOG(m_Log, INFO) << "All signal data objects registered";
        DataObject->SetRunning(true);
        m_State = Running;
        QEL_LOG(m_Log, INFO) << "Running state reached";
    });
}

void CDevice::ProvideMeasurement()
{
    QEL_LOG_SCOPE();
    // While the stop is pending or repeated, group events neither change the state nor park its
    // deadline.
    const std::int32_t State = m_State.load();
    if (State == Error || State == StopPrepared || m_Connection.GetOwner() == EPurpose::Stop)
        return;
    Guarded("Stream::CDevice::ProvideMeasurement", ProvideMeasurementException, [this] {
        if (!m_SampleRateGroups)
            m_Deadline.Park();
        QEL_LOG(m_Log, INFO) << "All signal data groups providing data";
        m_State = Providing;
        QEL_LOG(m_Log, INFO) << "Providing state reached";
    });
}

void CDevice::ProvideDiscardedMeasurement()
{
    QEL_LOG_SCOPE();
    Guarded("Stream::CDevice::ProvideDiscardedMeasurement", ProvideDiscardedMeasurementException, [this] {
        // Runs on a host thread: an alignment that comes late (the device has stopped,
        // restarted, failed or is torn down meanwhile) leaves the state and the deadline alone.
        std::int32_t State = m_State.load();
        if (m_Connection.GetOwner() == EPurpose::Stop)
            return;
        do
        {
            if (State != Running && State != Providing)
                return;
        } while (!m_State.compare_exchange_weak(State, Synchronized));
        QEL_LOG(m_Log, INFO) << "All signal data groups synchronized";
        QEL_LOG(m_Log, INFO) << "Synchronized state reached";
        if (m_SampleRateGroups)
            boost::asio::post(m_AsyncIo->GetIoService(), [this] { ParkDeadlineIfSynchronized(); });
    });
}

void CDevice::ParkDeadlineIfSynchronized()
{
    // A stop armed before this runs has left Synchronized; its deadline stays.
    if (!m_Detached && m_State.load() == Synchronized)
        m_Deadline.Park();
}

void CDevice::StopMeasurement(CDeviceData& DataObject)
{
    QEL_LOG_SCOPE();
    Guarded("Stream::CDevice::StopMeasurement", StopMeasurementException, [this, &DataObject] {
        ArmForHostCommand();
        SendUnsubscribe(DataObject);
        m_State = StopPrepared;
        QEL_LOG(m_Log, INFO) << "StopPrepared state reached";
    });
}

void CDevice::ExitMeasurement()
{
    QEL_LOG_SCOPE();
    CDeviceData* DataObject = DataObjectOnWorker();
    if (IsInError() || DataObject == nullptr)
        return;
    Guarded("Stream::CDevice::ExitMeasurement", ExitMeasurementException, [this, DataObject] {
        m_Deadline.Park();
        CloseCommandClient();
        ClearSignals();
        QEL_LOG(m_Log, INFO) << "All signal data objects deregistered";
        DataObject->SetRunning(false);
        DataObject->SetGroupsInUse(false);
        m_State = Initialized;
        QEL_LOG(m_Log, INFO) << "Initialized state reached";
    });
}

void CDevice::ErrorInstance(EError Code)
{
    QEL_LOG_SCOPE();
    m_Deadline.Park();
    CloseCommandClient();
    m_ErrorCode = Code;
    m_State = Error;
    QEL_LOG(m_Log, ERROR) << "Error state reached, code: " << static_cast<int>(Code);
}
}  // namespace Stream
