#include "core/Device.h"

#include <future>
#include <stdexcept>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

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

// The members of a command response that the device reads, checked for their JSON types.
struct CommandResponse
{
    bool HasResult = false;
    bool HasError = false;
    bool HasData = false;
    int Code = 0;
    std::string Message;
    std::vector<std::string> Data;
};

bool IsText(const Json::Value& Value)
{
    return Value.isConvertibleTo(Json::stringValue);
}

// False when a member the device reads has a type it cannot read.
bool ReadCommandResponse(const Json::Value& Response, CommandResponse& Out)
{
    if (Response.isNull())
        return true;
    if (!Response.isObject())
        return false;
    Out.HasResult = !Response["result"].isNull();
    const Json::Value& ErrorObject = Response["error"];
    if (ErrorObject.isNull())
        return true;
    if (!ErrorObject.isObject())
        return false;
    Out.HasError = true;
    const Json::Value& Code = ErrorObject["code"];
    const Json::Value& Message = ErrorObject["message"];
    if (!Code.isConvertibleTo(Json::intValue) || !IsText(Message))
        return false;
    Out.Code = Code.asInt();
    Out.Message = Message.asString();
    const Json::Value& Data = ErrorObject["data"];
    if (!Data.isArray())
        return true;
    for (const Json::Value& Element : Data)
    {
        if (!IsText(Element))
            return false;
        Out.Data.push_back(Element.asString());
    }
    Out.HasData = true;
    return true;
}

void LogErrorObject(Logger::SeverityLogger& Log, const CommandResponse& Answer)
{
    QEL_LOG(Log, DEBUG) << "JSON-RPC error object received!";
    QEL_LOG(Log, DEBUG) << "Code: " << Answer.Code;
    QEL_LOG(Log, DEBUG) << "Message: " << Answer.Message;
    for (std::size_t Index = 0; Index < Answer.Data.size(); ++Index)
        QEL_LOG(Log, DEBUG) << "Data[" << Index << "]: " << Answer.Data[Index];
}

bool IsMeasuring(std::int32_t State)
{
    return State == Running || State == Providing || State == Synchronized;
}
}  // namespace

CDevice::Timeout CDevice::TimeoutFromMilliseconds(std::uint32_t Milliseconds)
{
    if (Milliseconds == 0)
        return Timeout::max();
    return std::chrono::milliseconds(Milliseconds);
}

CDevice::CDevice(int Id, bool SampleRateGroups, bool QelTime, const std::string& IPAddr,
                 const CCommunicationServices& Services, CDeviceInterface* Session, std::shared_ptr<CAsyncIo> AsyncIo)
    : m_Id(Id), m_IPAddr(IPAddr), m_Services(Services), m_SampleRateGroups(SampleRateGroups), m_QelTime(QelTime),
      m_Session(Session), m_AsyncIo(std::move(AsyncIo)), m_Deadline(m_AsyncIo->GetIoService())
{
    CreateCommandClient();
}

CDevice::CDevice(CDeviceInterface* Session, std::shared_ptr<CAsyncIo> AsyncIo)
    : CDevice(0, false, false, "", CCommunicationServices(), Session, std::move(AsyncIo))
{
}

CDevice::~CDevice()
{
    TearDown();
}

// ---------------------------------------------------------------------------------------
// Life cycle (host threads)

void CDevice::Connect()
{
    // A device owns at most one data object: a connected device is left as it is.
    if (m_DataObject)
    {
        QEL_LOG(m_Log, DEBUG) << "Device already connected";
        return;
    }
    Logger::AddInstance(m_Log, m_IPAddr);
    ArmDeadline(m_ConnectTimeout.load());
    NtpTime Adjustment;
    Adjustment.Fixed = std::uint64_t{m_TimestampAdjustment} << 32;
    auto DataObject = std::make_unique<CDeviceData>(m_IPAddr, m_Services, this, m_AsyncIo, Adjustment);
    {
        std::lock_guard<std::mutex> Lock(m_DataObjectMutex);
        m_DataObject = std::move(DataObject);
    }
    m_DataObject->Start();
}

void CDevice::DeleteDataObject()
{
    std::unique_ptr<CDeviceData> DataObject;
    {
        std::lock_guard<std::mutex> Lock(m_DataObjectMutex);
        DataObject.swap(m_DataObject);
    }
    // Destroyed outside the lock: it waits for this device's handlers.
    DataObject.reset();
}

void CDevice::ReadDataObject(const std::function<void(const CDeviceData&)>& Read) const
{
    std::lock_guard<std::mutex> Lock(m_DataObjectMutex);
    if (m_DataObject)
        Read(*m_DataObject);
}

EError CDevice::PrepareReconnect()
{
    TearDown();
    m_ErrorCode = Ok;
    m_State = Idle;
    // A stopped service has no worker thread any more; restarting it would leave the
    // device's handlers unserved.
    if (IsServiceStopped())
        return WrongState;
    m_Detached = false;
    {
        std::lock_guard<std::mutex> Lock(m_DeadlineMutex);
        m_DeadlineStopped = false;
    }
    CreateCommandClient();
    return Ok;
}

void CDevice::ConnectForStart()
{
    ConnectCommandClient(EPurpose::Start);
}

void CDevice::ConnectForStop()
{
    ConnectCommandClient(EPurpose::Stop);
}

void CDevice::TearDown()
{
    m_State = Disconnecting;
    Detach();
    DeleteDataObject();
    ClearSignals();
    const auto Client = GetCommandClient();
    Client->Close(false);
    if (!IsServiceStopped())
        Client->Close(true);
    StopDeadline();
}

void CDevice::Detach()
{
    m_Detached = true;
    if (IsServiceStopped())
        return;
    // Every callback of this device runs on the one worker thread: once this barrier has run
    // there, no callback is inside the device any more and later ones see the flag.
    std::promise<void> Barrier;
    boost::asio::post(m_AsyncIo->GetIoService(), [&Barrier] { Barrier.set_value(); });
    Barrier.get_future().wait();
}

bool CDevice::IsServiceStopped() const
{
    return m_AsyncIo->IsStopped();
}

// ---------------------------------------------------------------------------------------
// Command client

void CDevice::CreateCommandClient()
{
    auto Client = std::make_shared<Http::JsonRpc::CDeviceCommandClient>(
        m_AsyncIo, static_cast<CDeviceCommandClientInterface*>(this));
    {
        std::lock_guard<std::mutex> Lock(m_CommandClientMutex);
        m_CommandClient = std::move(Client);
    }
    ParkDeadline();
}

std::shared_ptr<Http::JsonRpc::CDeviceCommandClient> CDevice::GetCommandClient() const
{
    std::lock_guard<std::mutex> Lock(m_CommandClientMutex);
    return m_CommandClient;
}

void CDevice::ConnectCommandClient(EPurpose Purpose)
{
    m_Purpose = Purpose;
    std::string Port;
    {
        std::lock_guard<std::mutex> Lock(m_CommandPortMutex);
        Port = m_CommandPort;
    }
    GetCommandClient()->Connect(m_IPAddr, Port);
}

void CDevice::CloseCommandClient()
{
    m_Purpose = EPurpose::None;
    GetCommandClient()->Close(false);
}

// ---------------------------------------------------------------------------------------
// Deadline

void CDevice::ParkDeadline()
{
    SetDeadline(Clock::time_point::max());
}

void CDevice::ArmDeadline(Timeout Limit)
{
    if (Limit == Timeout::max())
        ParkDeadline();
    else
        SetDeadline(Clock::now() + Limit);
}

void CDevice::SetDeadline(Clock::time_point Expiry)
{
    std::lock_guard<std::mutex> Lock(m_DeadlineMutex);
    if (m_DeadlineStopped)
        return;
    // Replacing the expiry cancels the wait pending before.
    m_Deadline.expires_at(Expiry);
    ++m_DeadlineGeneration;
    StartDeadlineWait();
}

void CDevice::StartDeadlineWait()
{
    ++m_DeadlineWaits;
    const std::uint64_t Generation = m_DeadlineGeneration;
    m_Deadline.async_wait(
        [this, Generation](const boost::system::error_code& Error) { CheckDeadline(Error, Generation); });
}

void CDevice::CheckDeadline(const boost::system::error_code& Error, std::uint64_t Generation)
{
    if (Error != boost::asio::error::operation_aborted && DeadlineExpired(Generation))
    {
        QEL_LOG_SCOPE();
        QEL_LOG(m_Log, ERROR) << "Stream::CDevice::CheckDeadline"
                              << ": Timeout expired";
        ErrorInstance(DeviceReadyTimeout);
    }
    ReleaseDeadlineWait();
}

bool CDevice::DeadlineExpired(std::uint64_t Generation)
{
    std::lock_guard<std::mutex> Lock(m_DeadlineMutex);
    if (m_DeadlineStopped || m_Detached || Generation != m_DeadlineGeneration)
        return false;
    if (Clock::now() >= m_Deadline.expiry())
        return true;
    // Completed before its expiry: wait again on the same expiry.
    StartDeadlineWait();
    return false;
}

void CDevice::ReleaseDeadlineWait()
{
    std::lock_guard<std::mutex> Lock(m_DeadlineMutex);
    if (--m_DeadlineWaits == 0)
        m_DeadlineCondition.notify_all();
}

void CDevice::StopDeadline()
{
    std::unique_lock<std::mutex> Lock(m_DeadlineMutex);
    m_DeadlineStopped = true;
    m_Deadline.cancel();
    if (IsServiceStopped())
        return;
    m_DeadlineCondition.wait(Lock, [this] { return m_DeadlineWaits == 0; });
}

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
    const std::int32_t State = m_State.load();
    if (State == Error)
    {
        ErrorInstance(WrongState);
        return;
    }
    const EPurpose Purpose = m_Purpose.load();
    if (Purpose == EPurpose::ReadyCheck && State == Idle)
        ReadyInstance();
    else if (Purpose == EPurpose::Start && State == Initialized)
        InitMeasurement();
    else if (Purpose == EPurpose::Stop && IsMeasuring(State))
        StopMeasurement();
    else
        CloseStaleConnection(State);
}

void CDevice::CloseStaleConnection(std::int32_t State)
{
    QEL_LOG(m_Log, WARN) << "Command connection not expected in state " << State << ", closed";
    CloseCommandClient();
}

void CDevice::OnCommandClosed()
{
    if (!m_Detached && m_State.load() == Idle)
        ReadyInstanceDone();
}

void CDevice::OnCommandResponse(const Json::Value& Response)
{
    if (m_Detached)
        return;
    switch (m_PendingCommand.load())
    {
    case Subscribe:
        OnSubscribeResponse(Response);
        break;
    case Unsubscribe:
        OnUnsubscribeResponse(Response);
        break;
    default:
        break;
    }
    m_PendingCommand = None;
}

void CDevice::OnCommandEof()
{
    if (m_Detached)
        return;
    const std::int32_t State = m_State.load();
    if (State == StartPrepared)
    {
        m_State = Initialized;
        ConnectCommandClient(EPurpose::Start);
    }
    else if (State == StopPrepared)
    {
        m_State = Running;
        ConnectCommandClient(EPurpose::Stop);
    }
}

void CDevice::OnCommandFailed()
{
    if (m_Detached)
        return;
    const EPurpose Purpose = m_Purpose.exchange(EPurpose::None);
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

void CDevice::Guarded(const char* Name, EError Code, const std::function<void()>& Body)
{
    try
    {
        Body();
    }
    catch (const std::exception& Exception)
    {
        QEL_LOG(m_Log, ERROR) << "Stream::CDevice::" << Name << ": Exception occurred: " << Exception.what();
        ErrorInstance(Code);
    }
    catch (...)
    {
        QEL_LOG(m_Log, ERROR) << "Stream::CDevice::" << Name << ": Exception occurred";
        ErrorInstance(Code);
    }
}

void CDevice::InitInstance()
{
    QEL_LOG_SCOPE();
    if (IsInError())
        return;
    Guarded("InitInstance", ConnectDeviceException, [this] {
        QEL_LOG(m_Log, INFO) << "Device stream ready";
        const auto* Interface = dynamic_cast<const Http::CHttpConnectionObject*>(m_DataObject->GetConnectionObject());
        if (Interface == nullptr || Interface->GetName() != CommandInterfaceName)
            throw std::runtime_error("Unknown or missing command interface connection object");
        {
            std::lock_guard<std::mutex> Lock(m_CommandPortMutex);
            m_CommandPort = Interface->GetPort();
        }
        // A repeated "init" only checks the connection again, and only while no command uses it.
        const std::int32_t State = m_State.load();
        if ((State != Idle && State != Initialized) || m_Purpose.load() != EPurpose::None)
            return;
        const auto Client = GetCommandClient();
        Client->SetHttpVersion(Interface->GetHttpVersion());
        Client->SetHttpPath(Interface->GetHttpPath());
        Client->SetContentType("application/json");
        Client->SetJsonRpcVersion("2.0");
        ConnectCommandClient(EPurpose::ReadyCheck);
    });
}

void CDevice::ReadyInstance()
{
    QEL_LOG_SCOPE();
    if (IsInError())
        return;
    Guarded("ReadyInstance", InitDeviceException, [this] { CloseCommandClient(); });
}

void CDevice::ReadyInstanceDone()
{
    QEL_LOG_SCOPE();
    if (IsInError())
        return;
    Guarded("ReadyInstanceDone", ReadyDeviceException, [this] {
        ParkDeadline();
        m_State = Initialized;
        QEL_LOG(m_Log, INFO) << "Initialized state reached";
    });
}

void CDevice::InitMeasurement()
{
    QEL_LOG_SCOPE();
    Guarded("InitMeasurement", InitMeasurementException, [this] {
        m_DataObject->ResetFillLevels();
        m_DataObject->ResetInternalSignalId();
        m_DataObject->SetGroupsInUse(false);
        ChooseSignals();
        m_DataObject->AdvanceDeviceTime();
        ArmDeadline(m_StartTimeout.load());
        SendSubscribe();
        m_State = StartPrepared;
        QEL_LOG(m_Log, INFO) << "StartPrepared state reached";
    });
}

void CDevice::ChooseSignals()
{
    const bool UseAvailableList = m_DataObject->GetAvailableSignalPathCount() != 0;
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    for (auto& Entry : m_Signals)
    {
        CSignal& Signal = *Entry.second;
        if (m_SampleRateGroups)
            m_DataObject->SetGroupsInUse(true);
        Signal.ToSubscribe = false;
        Signal.Subscribed = false;
        Signal.ErrorCode = Ok;
        if (UseAvailableList)
            Signal.ToSubscribe = m_DataObject->IsSignalPathAvailable(Signal.Reference);
        else
            Signal.ToSubscribe = Signal.Reference.find("Connector0") == std::string::npos;
    }
}

void CDevice::StartMeasurement()
{
    QEL_LOG_SCOPE();
    if (IsInError())
        return;
    Guarded("StartMeasurement", StartMeasurementException, [this] {
        CloseCommandClient();
        if (m_SampleRateGroups && HasNoGroupRates())
            ParkDeadline();
        QEL_LOG(m_Log, INFO) << "All signal data objects registered";
        m_DataObject->SetRunning(true);
        m_State = Running;
        QEL_LOG(m_Log, INFO) << "Running state reached";
    });
}

void CDevice::ProvideMeasurement()
{
    QEL_LOG_SCOPE();
    // While the stop is pending, group events neither change the state nor park its deadline.
    const std::int32_t State = m_State.load();
    if (State == Error || State == StopPrepared)
        return;
    Guarded("ProvideMeasurement", ProvideMeasurementException, [this] {
        if (!m_SampleRateGroups)
            ParkDeadline();
        QEL_LOG(m_Log, INFO) << "All signal data groups providing data";
        m_State = Providing;
        QEL_LOG(m_Log, INFO) << "Providing state reached";
    });
}

void CDevice::ProvideDiscardedMeasurement()
{
    QEL_LOG_SCOPE();
    std::int32_t State = m_State.load();
    if (State == Error || State == StopPrepared)
        return;
    Guarded("ProvideDiscardedMeasurement", ProvideDiscardedMeasurementException, [this, &State] {
        if (m_SampleRateGroups)
            ParkDeadline();
        QEL_LOG(m_Log, INFO) << "All signal data groups synchronized";
        // Runs on a host thread: never overwrite an Error or a stop the worker set meanwhile.
        while (State != Error && State != StopPrepared && !m_State.compare_exchange_weak(State, Synchronized))
        {
        }
        if (m_State.load() == Synchronized)
            QEL_LOG(m_Log, INFO) << "Synchronized state reached";
    });
}

void CDevice::StopMeasurement()
{
    QEL_LOG_SCOPE();
    Guarded("StopMeasurement", StopMeasurementException, [this] {
        ArmDeadline(m_StartTimeout.load());
        SendUnsubscribe();
        m_State = StopPrepared;
        QEL_LOG(m_Log, INFO) << "StopPrepared state reached";
    });
}

void CDevice::ExitMeasurement()
{
    QEL_LOG_SCOPE();
    if (IsInError())
        return;
    Guarded("ExitMeasurement", ExitMeasurementException, [this] {
        ParkDeadline();
        CloseCommandClient();
        ClearSignals();
        QEL_LOG(m_Log, INFO) << "All signal data objects deregistered";
        m_DataObject->SetRunning(false);
        m_DataObject->SetGroupsInUse(false);
        m_State = Initialized;
        QEL_LOG(m_Log, INFO) << "Initialized state reached";
    });
}

void CDevice::ErrorInstance(EError Code)
{
    QEL_LOG_SCOPE();
    ParkDeadline();
    CloseCommandClient();
    m_ErrorCode = Code;
    m_State = Error;
    QEL_LOG(m_Log, ERROR) << "Error state reached, code: " << static_cast<int>(Code);
}

// ---------------------------------------------------------------------------------------
// Subscribe and unsubscribe

void CDevice::SendSubscribe()
{
    SendSignalCommand(Subscribe, ".subscribe", &CSignal::ToSubscribe);
}

void CDevice::SendUnsubscribe()
{
    SendSignalCommand(Unsubscribe, ".unsubscribe", &CSignal::Subscribed);
}

void CDevice::SendSignalCommand(ECommand Command, const char* Suffix, bool CSignal::*Chosen)
{
    m_PendingCommand = Command;
    m_ResponseReceived = false;
    Json::Value Request(Json::objectValue);
    Request["method"] = m_DataObject->GetStreamId() + Suffix;
    Json::Value& Params = Request["params"];
    {
        std::lock_guard<std::mutex> Lock(m_SignalsMutex);
        for (const auto& Entry : m_Signals)
            if (Entry.second.get()->*Chosen)
                Params.append(Entry.second->Reference);
    }
    GetCommandClient()->Send(Request);
}

void CDevice::OnSubscribeResponse(const Json::Value& Response)
{
    HandleResponse(Response, true);
    if (AllSignalDataRegistered())
        OnSignalDataRegistered();
}

void CDevice::OnUnsubscribeResponse(const Json::Value& Response)
{
    HandleResponse(Response, false);
    if (AllSignalDataDeregistered())
        OnSignalDataDeregistered();
}

void CDevice::HandleResponse(const Json::Value& Response, bool Subscribing)
{
    CommandResponse Answer;
    if (!ReadCommandResponse(Response, Answer))
    {
        // Members of types the device cannot read: an error without "data".
        QEL_LOG(m_Log, WARN) << "Command response with members of unexpected JSON types, handled as an error";
        Answer = CommandResponse();
        Answer.HasError = true;
    }
    else if (Answer.HasError)
        LogErrorObject(m_Log, Answer);
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    if (Answer.HasResult || Answer.HasError)
        MarkSubscribed(Subscribing, Subscribing);
    if (Answer.HasError && Answer.HasData)
        DropRefusedPaths(Answer.Data);
    else if (Answer.HasError && Subscribing)
        MarkSubscribed(true, false);
    m_ResponseReceived = true;
}

void CDevice::MarkSubscribed(bool OnlyChosen, bool Subscribed)
{
    for (auto& Entry : m_Signals)
        if (!OnlyChosen || Entry.second->ToSubscribe)
            Entry.second->Subscribed = Subscribed;
}

void CDevice::DropRefusedPaths(const std::vector<std::string>& Paths)
{
    for (const std::string& Path : Paths)
    {
        CSignal* Signal = FindByPathLocked(Path);
        if (Signal == nullptr)
            continue;
        Signal->ToSubscribe = false;
        Signal->Subscribed = false;
    }
}

// ---------------------------------------------------------------------------------------
// Signal table

EError CDevice::AddSignal(CSignal* Signal)
{
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    if (m_Signals.count(Signal->Id) != 0)
        return SignalAlreadyExisting;
    m_Signals.emplace(Signal->Id, std::shared_ptr<CSignal>(Signal));
    return Ok;
}

EError CDevice::RemoveSignal(CSignal* Signal)
{
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    const auto Found = m_Signals.find(Signal->Id);
    if (Found == m_Signals.end())
        return SignalNotFound;
    const bool SameObject = Found->second.get() == Signal;
    m_Signals.erase(Found);
    if (!SameObject)
        delete Signal;
    return Ok;
}

bool CDevice::HasSignal(int SignalId) const
{
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    return m_Signals.count(SignalId) != 0;
}

bool CDevice::HasSignals() const
{
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    return !m_Signals.empty();
}

std::shared_ptr<CSignal> CDevice::GetSignal(int SignalId) const
{
    if (SignalId < 0)
        return nullptr;
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    const auto Found = m_Signals.find(SignalId);
    return Found == m_Signals.end() ? nullptr : Found->second;
}

CSignal* CDevice::FindSignalByPath(const std::string& Path)
{
    if (Path.empty())
        return nullptr;
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    return FindByPathLocked(Path);
}

CSignal* CDevice::FindByPathLocked(const std::string& Path) const
{
    if (Path.empty())
        return nullptr;
    for (const auto& Entry : m_Signals)
        if (Entry.second->Reference == Path)
            return Entry.second.get();
    return nullptr;
}

CSignal* CDevice::FindTimestampSignal(std::uint64_t RateKey)
{
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    for (const auto& Entry : m_Signals)
        if (Entry.second->RingBuffersType == Timestamps && Entry.second->GetSampleTick() == RateKey)
            return Entry.second.get();
    return nullptr;
}

CSignal* CDevice::FindGroupTimestampSignal(double SampleRateFreq)
{
    return FindTimestampSignal(CSignal::RateKey(SampleRateFreq, m_SampleRateMultiplicator, m_QelTime.load()));
}

bool CDevice::AllSignalDataRegistered()
{
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    for (const auto& Entry : m_Signals)
    {
        const CSignal& Signal = *Entry.second;
        const bool HasData = Signal.SignalData.IsSet();
        if (Signal.ToSubscribe && !(Signal.Subscribed && HasData))
            return false;
        if (!Signal.ToSubscribe && Signal.RingBuffersType == Timestamps && !HasData)
            return false;
    }
    return true;
}

bool CDevice::AllSignalDataDeregistered()
{
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    for (const auto& Entry : m_Signals)
        if (Entry.second->SignalData.IsSet())
            return false;
    return true;
}

bool CDevice::HasNoGroupRates() const
{
    // Internal timestamps signals (negative ids) are not the host's and do not count.
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    for (const auto& Entry : m_Signals)
        if (Entry.first >= 0 && Entry.second->SampleRateFreq != 0.0)
            return false;
    return true;
}

void CDevice::SetGroupBufferMinDuration(double SampleRateFreq, std::uint32_t MinDuration)
{
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    for (auto& Entry : m_Signals)
        if (Entry.second->SampleRateFreq == SampleRateFreq)
            Entry.second->RingBuffersMinDuration = MinDuration;
}

void CDevice::ClearSignals()
{
    SignalTable Removed;
    {
        std::lock_guard<std::mutex> Lock(m_SignalsMutex);
        Removed.swap(m_Signals);
    }
}

void CDevice::ForEachSignal(const std::function<void(CSignal&)>& Visit) const
{
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    for (const auto& Entry : m_Signals)
        Visit(*Entry.second);
}
}  // namespace Stream
