#include "core/Device.h"

#include <algorithm>
#include <vector>

#include "core/DeviceData.h"
#include "core/Signal.h"
#include "transport/AsyncIo.h"
#include "transport/DeviceCommandClient.h"

namespace Stream
{
CDevice::Timeout CDevice::TimeoutFromMilliseconds(std::uint32_t Milliseconds)
{
    if (Milliseconds == 0)
        return Timeout::max();
    return std::chrono::milliseconds(Milliseconds);
}

CDevice::CDevice(int Id, bool SampleRateGroups, bool QelTime, const std::string& IPAddr,
                 const CCommunicationServices& Services, CDeviceInterface* Session, std::shared_ptr<CAsyncIo> AsyncIo)
    : m_Id(Id), m_IPAddr(IPAddr), m_Services(Services), m_SampleRateGroups(SampleRateGroups), m_QelTime(QelTime),
      m_Session(Session), m_AsyncIo(std::move(AsyncIo)),
      m_Connection([this](const std::string& Port) { ConnectCommandClient(Port); },
                   [this] { GetCommandClient()->Close(false); }),
      m_Deadline(m_AsyncIo, [this] { CheckDeadline(); }), m_Resend(m_AsyncIo, [this] { Resend(); })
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

CDeviceData* CDevice::DataObjectOnWorker() const
{
    std::lock_guard<std::mutex> Lock(m_DataObjectMutex);
    return m_DataObject.get();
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
    // The new stream's "init" gives the command port again; until then a command connection fails.
    m_Connection.Reset();
    m_Detached = false;
    m_Deadline.Restart();
    m_Resend.Restart();
    CreateCommandClient();
    return Ok;
}

void CDevice::ConnectForStart()
{
    m_Connection.MarkHostCommand();
    m_Connection.Claim(EPurpose::Start, true);
}

void CDevice::ConnectForStop()
{
    m_Connection.MarkHostCommand();
    m_Connection.Claim(EPurpose::Stop, true);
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

void CDevice::ConnectCommandClient(const std::string& Port)
{
    GetCommandClient()->Connect(m_IPAddr, Port);
}

void CDevice::CloseCommandClient()
{
    m_Connection.CloseAndRelease();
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
    if (!m_Connection.TakeHostCommand())
        return;
    ArmDeadline(m_StartTimeout.load());
    m_Connection.ResetBackOff();
}

// ---------------------------------------------------------------------------------------
// Repetitions after an end of stream (worker thread)

void CDevice::ScheduleResend()
{
    const std::chrono::milliseconds Wait = m_Connection.NextBackOff();
    QEL_LOG(m_Log, DEBUG) << "Command connection ended before the answer, sent again in " << Wait.count() << " ms";
    m_Resend.Arm(Wait);
}

void CDevice::Resend()
{
    if (!m_Detached)
        m_Connection.Resend(m_State.load());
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

namespace
{
// A group's time channel: timestamps that a member's signal data gives it, not a path of its own
// that the start subscribes.
bool IsTimeChannel(const CSignal& Signal)
{
    return Signal.RingBuffersType == Timestamps && (!Signal.ToSubscribe || Signal.Reference.empty());
}

// The rate keys of the paths the start subscribes, sorted: only their signal data serve a
// group's time channel.
template <typename Table>
std::vector<std::uint64_t> SubscribedRateKeys(const Table& Signals)
{
    std::vector<std::uint64_t> Keys;
    for (const auto& Entry : Signals)
    {
        const CSignal& Signal = *Entry.second;
        const std::uint64_t Key = Signal.GetSampleTick();
        if (Signal.ToSubscribe && !Signal.Reference.empty() && Key != 0)
            Keys.push_back(Key);
    }
    std::sort(Keys.begin(), Keys.end());
    return Keys;
}

// False for a time channel without a group rate (multiplier 0) or whose members were all
// refused: nothing serves it.
bool IsServed(const CSignal& TimeChannel, const std::vector<std::uint64_t>& SubscribedKeys)
{
    const std::uint64_t Key = TimeChannel.GetSampleTick();
    return Key != 0 && std::binary_search(SubscribedKeys.begin(), SubscribedKeys.end(), Key);
}
}  // namespace

bool CDevice::AllSignalDataRegistered()
{
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    const std::vector<std::uint64_t> Keys = SubscribedRateKeys(m_Signals);
    for (const auto& Entry : m_Signals)
    {
        const CSignal& Signal = *Entry.second;
        const bool HasData = Signal.SignalData.IsSet();
        if (IsTimeChannel(Signal))
        {
            if (!HasData && IsServed(Signal, Keys))
                return false;
        }
        else if (Signal.ToSubscribe && !(Signal.Subscribed && HasData))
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
    // Internal timestamps signals (negative ids) are not the host's and do not count; multiplier 0
    // gives no group rate. A NaN rate counts as one. Signals the start did not subscribe, and time
    // channels that nothing serves, measure nothing.
    std::lock_guard<std::mutex> Lock(m_SignalsMutex);
    const std::vector<std::uint64_t> Keys = SubscribedRateKeys(m_Signals);
    for (const auto& Entry : m_Signals)
    {
        const CSignal& Signal = *Entry.second;
        if (Entry.first < 0 || Signal.SampleRateFreq == 0.0 || Signal.SampleRateMultiplicator == 0)
            continue;
        const bool Measured =
            IsTimeChannel(Signal) ? Signal.SignalData.IsSet() || IsServed(Signal, Keys) : Signal.ToSubscribe;
        if (Measured)
            return false;
    }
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
