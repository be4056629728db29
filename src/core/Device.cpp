#include "core/Device.h"

#include <algorithm>

#include "core/DeviceData.h"
#include "core/Signal.h"
#include "transport/AsyncIo.h"
#include "transport/DeviceCommandClient.h"

namespace Stream
{
namespace
{
constexpr std::chrono::milliseconds FirstBackOff{20};
constexpr std::chrono::milliseconds LastBackOff{1000};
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
      m_Session(Session), m_AsyncIo(std::move(AsyncIo)), m_Deadline(m_AsyncIo, [this] { CheckDeadline(); }),
      m_Resend(m_AsyncIo, [this] { Resend(); }), m_BackOff(FirstBackOff)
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

void CDevice::UseDataObject(const std::function<void(CDeviceData&)>& Use)
{
    std::lock_guard<std::mutex> Lock(m_DataObjectMutex);
    if (m_DataObject)
        Use(*m_DataObject);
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
    m_HostCommand = false;
    {
        std::lock_guard<std::mutex> Lock(m_PurposeMutex);
        m_Purpose = EPurpose::None;
        m_Deferred = EPurpose::None;
    }
    m_Deadline.Restart();
    m_Resend.Restart();
    CreateCommandClient();
    return Ok;
}

void CDevice::ConnectForStart()
{
    m_HostCommand = true;
    ClaimConnection(EPurpose::Start, true);
}

void CDevice::ConnectForStop()
{
    m_HostCommand = true;
    ClaimConnection(EPurpose::Stop, true);
}

void CDevice::TearDown()
{
    m_State = Disconnecting;
    Detach();
    DeleteDataObject();
    ClearSignals();
    GetCommandClient()->Close(true);
    m_Resend.Stop();
    m_Deadline.Stop();
}

void CDevice::Detach()
{
    m_Detached = true;
    if (IsServiceStopped())
        return;
    // Every callback of this device runs on the one worker thread: once this barrier has run
    // there, no callback is inside the device any more and later ones see the flag.
    m_AsyncIo->Post([] {}, true);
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
    m_Deadline.Park();
}

std::shared_ptr<Http::JsonRpc::CDeviceCommandClient> CDevice::GetCommandClient() const
{
    std::lock_guard<std::mutex> Lock(m_CommandClientMutex);
    return m_CommandClient;
}

void CDevice::ClaimConnection(EPurpose Purpose, bool TakeOver)
{
    std::lock_guard<std::mutex> Lock(m_PurposeMutex);
    if (m_Purpose == EPurpose::Rate)
    {
        // A readiness check never displaces a start or stop that waits too.
        if (TakeOver || m_Deferred == EPurpose::None)
            m_Deferred = Purpose;
        return;
    }
    // A start or stop asked for again while its own connection is under way opens no second one.
    if (m_Purpose == Purpose || (m_Purpose != EPurpose::None && !TakeOver))
        return;
    m_Purpose = Purpose;
    ConnectCommandClient();
}

CDevice::EPurpose CDevice::GetPurpose() const
{
    std::lock_guard<std::mutex> Lock(m_PurposeMutex);
    return m_Purpose;
}

CDevice::EPurpose CDevice::ReleaseConnection()
{
    std::lock_guard<std::mutex> Lock(m_PurposeMutex);
    const EPurpose Released = m_Purpose;
    // The packet rate's host thread ends its own hold.
    if (Released != EPurpose::Rate)
        m_Purpose = EPurpose::None;
    return Released;
}

void CDevice::ConnectCommandClient()
{
    std::string Port;
    {
        std::lock_guard<std::mutex> Lock(m_CommandPortMutex);
        Port = m_CommandPort;
    }
    GetCommandClient()->Connect(m_IPAddr, Port);
}

void CDevice::CloseCommandClient()
{
    ReleaseConnection();
    GetCommandClient()->Close(false);
}

// ---------------------------------------------------------------------------------------
// Deadline

void CDevice::ArmDeadline(Timeout Limit)
{
    if (Limit == Timeout::max())
        m_Deadline.Park();
    else
        m_Deadline.Arm(Limit);
}

void CDevice::CheckDeadline()
{
    if (m_Detached)
        return;
    QEL_LOG_SCOPE();
    QEL_LOG(m_Log, ERROR) << "Stream::CDevice::CheckDeadline"
                          << ": Timeout expired";
    ErrorInstance(DeviceReadyTimeout);
}

void CDevice::ArmForHostCommand()
{
    if (!m_HostCommand.exchange(false))
        return;
    ArmDeadline(m_StartTimeout.load());
    ResetBackOff();
}

// ---------------------------------------------------------------------------------------
// Repetitions after an end of stream (worker thread)

void CDevice::ResetBackOff()
{
    m_BackOff = FirstBackOff;
}

void CDevice::ScheduleResend()
{
    QEL_LOG(m_Log, DEBUG) << "Command connection ended before the answer, sent again in " << m_BackOff.count() << " ms";
    m_Resend.Arm(m_BackOff);
    m_BackOff = std::min(m_BackOff * 2, LastBackOff);
}

void CDevice::Resend()
{
    if (m_Detached)
        return;
    const std::int32_t State = m_State.load();
    std::lock_guard<std::mutex> Lock(m_PurposeMutex);
    // A start or stop that ended meanwhile (time-out, failure) is not repeated.
    if ((m_Purpose == EPurpose::Start && State == Initialized) || (m_Purpose == EPurpose::Stop && State == Running))
        ConnectCommandClient();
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

EError CDevice::AddSignal(int SigId, const std::string& Path, std::int32_t Kind, double SampleRateFreq,
                          const SessionOptions& Options)
{
    auto Signal = std::make_unique<CSignal>();
    Signal->Id = SigId;
    Signal->Reference = Path;
    Signal->RingBuffersType = Kind;
    Signal->SampleRateFreq = SampleRateFreq;
    Signal->QelTime = GetQelTime();
    Signal->SampleRateMultiplicator = GetSampleRateMultiplicator();
    Signal->NtpTimestampUsage = Options.NtpTimestampUsage;
    Signal->AllowResync = Options.AllowResync;
    const EError Added = AddSignal(Signal.get());
    if (Added == Ok)
        Signal.release();
    return Added;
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

std::shared_ptr<CSignal> CDevice::FindGroupTimestampSignal(double SampleRateFreq) const
{
    const std::uint64_t RateKey = CSignal::RateKey(SampleRateFreq, m_SampleRateMultiplicator, m_QelTime.load());
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    for (const auto& Entry : m_Signals)
        if (Entry.second->RingBuffersType == Timestamps && Entry.second->GetSampleTick() == RateKey)
            return Entry.second;
    return nullptr;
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
        // A time channel without a group rate (multiplier 0) is never served.
        if (!Signal.ToSubscribe && Signal.RingBuffersType == Timestamps && Signal.GetSampleTick() != 0 && !HasData)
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
