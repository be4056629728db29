/*
 * Runs the life cycle of one device's data stream and handles the meta information that arrives on
 * it. A block passes from ProcessMetaInfo through DispatchMetaInfo, which checks and parses it, to
 * a handler chosen by signal number and method name. Those handlers fill the state that host
 * threads read through the getters: paths, fill levels and device time, guarded by a mutex or held
 * in atomics. The alive watchdog is armed by "init" and again by each accepted "alive"; its expiry
 * and exceptions from the handlers both end in ReportError, which shuts the stream down and tells
 * the device once. Start comes after construction, and destruction raises m_Stopping before it
 * takes anything apart.
 */
#include "core/DeviceData.h"

#include <stdexcept>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <json/reader.h>

#include "base/ByteOrder.h"
#include "base/ExceptionBarrier.h"
#include "core/DeviceDataInterface.h"
#include "core/SignalData.h"
#include "core/TimeObject.h"
#include "transport/ConnectionObject.h"
#include "transport/DeviceDataClient.h"
#include "transport/DeviceDataSynchronizer.h"

namespace Stream
{
namespace
{
constexpr unsigned int kMetaTypeSize = 4;
constexpr std::uint32_t kJsonMetaType = 1;
constexpr int kReceiveBufferSize = 65536;
constexpr long kSynchronizerIntervalUs = 20000;

// Milliseconds in units of 2^-32 s.
std::uint64_t MillisecondsToFixed(std::int64_t Nanoseconds)
{
    // Whole milliseconds only: 20,500,000 ns count as 20 ms.
    const std::int64_t Milliseconds = Nanoseconds / 1000000;
    // 2^32 / 1000 reduced by 8 is 2^29 / 125, which keeps the shift smaller. 1000 ms give exactly
    // 2^32, one second; 20 ms give 85899345, rounded down. The shifted value fits 64 bits for less
    // than 2^35 ms, about 397 days.
    return (static_cast<std::uint64_t>(Milliseconds) << 29) / 125;
}
}  // namespace

// The clients and the deadline are built from m_AsyncIo because the parameter is empty after the
// move. This works only while m_AsyncIo is declared before them in the class, since members are
// initialized in declaration order.
CDeviceData::CDeviceData(const std::string& Host, const CCommunicationServices& Services, CDeviceDataInterface* Device,
                         std::shared_ptr<CAsyncIo> AsyncIo, const NtpTime& Adjustment)
    : m_IPAddr(Host), m_Services(Services), m_Adjustment(Adjustment), m_Device(Device), m_AsyncIo(std::move(AsyncIo)),
      m_DataClient(std::make_shared<CDeviceDataClient>(m_AsyncIo, this)),
      m_Synchronizer(std::make_shared<CDeviceDataSynchronizer>(m_AsyncIo, this)),
      m_AliveDeadline(m_AsyncIo, [this] { CheckDeadline(); })
{
    Logger::AddInstance(m_Log, m_IPAddr);
}

CDeviceData::~CDeviceData()
{
    // Raised first: from here on new meta blocks, alive messages and a watchdog expiry return at
    // once, and ReportError no longer calls the device.
    m_Stopping.store(true);
    {
        std::lock_guard<std::mutex> Lock(m_AvailablePathsMutex);
        m_AvailablePaths.Clear();
    }
    // Each waits for its handlers, except on the worker thread or a stopped service.
    m_Synchronizer->Stop(true);
    m_DataClient->Close(true);
    // Only now can no "init" be using the description any more.
    m_ConnectionObject.reset();
    // A handler still running could arm or park the deadline, so it is stopped after the waits
    // above. The signal data table, which has no mutex, is cleared after them for the same reason.
    m_AliveDeadline.Stop();
    DeleteSignalData();
    std::lock_guard<std::mutex> Lock(m_GroupsMutex);
    m_Groups.clear();
}

void CDeviceData::Start()
{
    // The watchdog wait is pending before the stream can deliver anything.
    m_AliveDeadline.Park();
    m_DataClient->SetReceiveBufferSize(kReceiveBufferSize);
    m_DataClient->Connect(m_IPAddr, m_Services.GetPort("daqStream"));
    m_Synchronizer->Start(m_IPAddr, boost::posix_time::microseconds(kSynchronizerIntervalUs));
}

int CDeviceData::GetId()
{
    return m_Device->GetId();
}

void CDeviceData::ProcessMetaInfo(unsigned int SignalNumber, const char* Data, unsigned int Size)
{
    QEL_LOG_SCOPE();
    if (m_Stopping.load())
        return;
    // The handlers throw on malformed params. Such an exception is turned into DataWorkerException
    // here, so one bad "init" or "time" closes the stream, while a block that DispatchMetaInfo
    // merely rejects is logged and dropped.
    CatchAndLog(
        m_Log, {"Stream::CDeviceData::ProcessMetaInfo"}, [&] { DispatchMetaInfo(SignalNumber, Data, Size); },
        [this] { ReportError(DataWorkerException); });
}

void CDeviceData::DispatchMetaInfo(unsigned int SignalNumber, const char* Data, unsigned int Size)
{
    if (Size < kMetaTypeSize)
    {
        QEL_LOG(m_Log, WARN) << SignalNumber << ": meta info block too short for its type: " << Size << " bytes";
        return;
    }
    // The block is a big-endian 32-bit type followed by JSON text without a terminator, hence the
    // explicit end pointer below. A 30-byte block holds 26 bytes of text.
    const std::uint32_t MetaType = ReadBigEndian32(Data);
    if (MetaType != kJsonMetaType)
    {
        QEL_LOG(m_Log, TRACE) << SignalNumber << ": unknown type of meta info: " << MetaType;
        return;
    }
    const char* Text = Data + kMetaTypeSize;
    const char* TextEnd = Data + Size;
    Json::Value Message;
    Json::Reader Reader;
    if (!Reader.parse(Text, TextEnd, Message))
    {
        QEL_LOG(m_Log, WARN) << SignalNumber << ": " << std::string(Text, TextEnd)
                             << " -> failed to parse: " << Reader.getFormattedErrorMessages();
        return;
    }
    QEL_LOG(m_Log, DEBUG) << SignalNumber << ": " << std::string(Text, TextEnd) << " -> successfully parsed";
    // Signal number 0 addresses the stream itself; other numbers address a signal.
    if (SignalNumber == 0)
        ProcessStreamMetaInfo(Message);
    else
        ProcessSignalMetaInfo(SignalNumber, Message);
}

void CDeviceData::ProcessStreamMetaInfo(const Json::Value& Message)
{
    const std::string Method = Message.get("method", "").asString();
    if (Method.empty())
        return;
    // Message is const, so a missing member reads as null and is not inserted. Absent params and
    // an explicit null are therefore treated alike.
    const Json::Value& Params = Message["params"];
    if (Params.isNull())
    {
        // "alive" is recognized only without params; other methods without them are ignored rather
        // than treated as errors.
        if (Method == "alive")
            OnAlive();
        return;
    }
    if (Method == "apiVersion")
        ProcessApiVersion(Params);
    else if (Method == "init")
        ProcessInit(Params);
    else if (Method == "available")
        ProcessAvailable(Params);
    else if (Method == "unavailable")
        ProcessUnavailable(Params);
    else if (Method == "time")
        ProcessTime(Params);
    else if (Method == "fill")
        ProcessFill(Params);
}

void CDeviceData::ProcessApiVersion(const Json::Value& Params)
{
    {
        // Gives the device time a starting point even if no "time" message follows. This happens
        // before the checks, so it holds for a malformed version too.
        std::lock_guard<std::mutex> Lock(m_DeviceTimeMutex);
        m_DeviceTimeReference = SteadyNow();
    }
    if (!Params.isArray())
        throw std::runtime_error("Version params is not an array");
    // An empty array yields null here, which converts to an empty string and is caught by the next
    // check. The unsigned index avoids an ambiguous overload, as a plain 0 could also be a null
    // key pointer.
    std::string Version = Params[0u].asString();
    if (Version.empty())
        throw std::runtime_error("Missing version value");
    m_ApiVersion = std::move(Version);
}

void CDeviceData::ProcessInit(const Json::Value& Params)
{
    if (!Params.isObject())
        throw std::runtime_error("Init params is not an object");
    std::string StreamId = Params.get("streamId", "").asString();
    if (StreamId.empty())
        throw std::runtime_error("Missing init stream id value");
    m_StreamId = std::move(StreamId);
    const Json::Value& Supported = Params["supported"];
    if (Supported.isNull())
        throw std::runtime_error("Missing init supported features object");
    ReadSupportedFeatures(Supported);
    const Json::Value& Interfaces = Params["commandInterfaces"];
    if (Interfaces.isNull())
        throw std::runtime_error("Missing init command interfaces object");
    // The device is called last because it may read the stream id, the features and the connection
    // object. A repeated "init" replaces the connection object, so a pointer from
    // GetConnectionObject must not be kept across one.
    m_ConnectionObject = CConnectionObject::Create(Interfaces, m_Services);
    m_Device->OnStreamInit();
}

void CDeviceData::ReadSupportedFeatures(const Json::Value& Supported)
{
    // Features are only ever switched on here: a later "init" that omits one or sends false leaves
    // it set.
    m_ConnectSupported = Supported.get("connect", false).asBool() || m_ConnectSupported;
    m_DisconnectSupported = Supported.get("disconnect", false).asBool() || m_DisconnectSupported;
    m_TimeSupported = Supported.get("time", false).asBool() || m_TimeSupported;
    m_FillSupported = Supported.get("fill", false).asBool() || m_FillSupported;
    if (!Supported.isMember("alive"))
        return;
    const std::chrono::seconds Period = AlivePeriodFor(Supported["alive"].asDouble());
    if (Period.count() == 0)
        return;
    m_AliveSupported = true;
    m_AlivePeriod = Period;
    // The watchdog runs from "init" on, so a device that announces "alive" but never sends one
    // also expires.
    m_AliveDeadline.Arm(m_AlivePeriod);
}

std::chrono::seconds CDeviceData::AlivePeriodFor(double AliveInterval)
{
    const double Period = AliveInterval * 8.0 + 1.0;
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too. The
    // upper bound keeps the cast to 32 bits defined. An interval of 10 gives 81 s, 0.5 gives 5 s,
    // 0 gives 1 s, and -0.1 gives 0.2 and so turns the watchdog off.
    if (!(Period >= 1.0 && Period < 2147483648.0))
        return std::chrono::seconds(0);
    return std::chrono::seconds(static_cast<std::int32_t>(Period));
}

void CDeviceData::ProcessAvailable(const Json::Value& Params)
{
    if (!Params.isArray())
        throw std::runtime_error("Available params is not an array");
    // Held over the whole list, so a host thread cannot read between two paths of one
    // announcement.
    std::lock_guard<std::mutex> Lock(m_AvailablePathsMutex);
    for (const Json::Value& Element : Params)
    {
        std::string Path = Element.asString();
        // A path announced again keeps its first place.
        if (!Path.empty())
            m_AvailablePaths.Add(std::move(Path));
    }
}

void CDeviceData::ProcessUnavailable(const Json::Value& Params)
{
    if (!Params.isArray())
        throw std::runtime_error("Unavailable params is not an array");
    std::lock_guard<std::mutex> Lock(m_AvailablePathsMutex);
    // Empty texts are never listed.
    for (const Json::Value& Element : Params)
        m_AvailablePaths.Remove(Element.asString());
}

void CDeviceData::ProcessTime(const Json::Value& Params)
{
    if (!Params.isObject())
        throw std::runtime_error("Time params is not an object");
    const Json::Value& Stamp = Params["stamp"];
    if (Stamp.isNull())
        throw std::runtime_error("Missing time stamp object");
    // Read before the lock is taken and before anything is stored, so a stamp that throws leaves
    // the previous time and reference in place.
    const NtpTime Time = CTimeObject::Create(Stamp)->GetTime();
    std::lock_guard<std::mutex> Lock(m_DeviceTimeMutex);
    // The estimate runs on from the moment the stamp arrived.
    m_DeviceTime = Time + m_Adjustment;
    m_DeviceTimeReference = SteadyNow();
}

void CDeviceData::ProcessFill(const Json::Value& Params)
{
    if (!Params.isArray())
        throw std::runtime_error("Fill params is not an array");
    // An empty array reads as level 0, because null converts to 0.
    const std::uint32_t Level = Params[0u].asUInt();
    m_CurrFillLevel.store(Level);
    // The maximum is kept until ResetFillLevels: levels 10, 40, 25 leave 25 as current and 40 as
    // maximum.
    if (Level > m_MaxFillLevel.load())
        m_MaxFillLevel.store(Level);
}

// Alive watchdog.

void CDeviceData::OnAlive()
{
    // Until an "init" has announced a usable interval there is no period to arm with, and the
    // message is not counted either.
    if (!m_AliveSupported || m_Stopping.load())
        return;
    m_AliveCounter.fetch_add(1);
    m_AliveDeadline.Arm(m_AlivePeriod);
}

void CDeviceData::CheckDeadline()
{
    QEL_LOG_SCOPE();
    if (m_Stopping.load())
        return;
    QEL_LOG(m_Log, ERROR) << "Stream::CDeviceData::CheckDeadline: Stream alive expired";
    ReportError(StreamAliveExpired);
}

void CDeviceData::ReportError(EError Code)
{
    m_AliveDeadline.Park();
    // False here, unlike in the destructor: this runs inside a handler on the worker thread, which
    // must not wait for its own handlers to finish.
    m_Synchronizer->Stop(false);
    m_DataClient->Close(false);
    // The device hears of the first failure only, and of none while it tears this object down.
    if (m_ErrorReported || m_Stopping.load())
        return;
    // Set before the call, so a failure raised from within the device's callback is not passed on
    // again.
    m_ErrorReported = true;
    m_Device->ReportError(Code);
}

// Shared state.

std::size_t CDeviceData::CopyAvailableSignalPaths(char (*Paths)[128], std::size_t MaxCount) const
{
    std::lock_guard<std::mutex> Lock(m_AvailablePathsMutex);
    m_AvailablePaths.CopyOut(Paths, MaxCount);
    // May exceed MaxCount: with 5 paths and room for 3, three are copied and 5 is returned, which
    // tells the caller that the list was cut.
    return m_AvailablePaths.Size();
}

std::string CDeviceData::GetDataAddress() const
{
    return m_DataClient->GetIpAddress();
}

std::uint16_t CDeviceData::GetDataPort() const
{
    return m_DataClient->GetPort();
}

bool CDeviceData::IsSignalPathAvailable(const std::string& Path) const
{
    std::lock_guard<std::mutex> Lock(m_AvailablePathsMutex);
    return m_AvailablePaths.Contains(Path);
}

std::size_t CDeviceData::GetAvailableSignalPathCount() const
{
    std::lock_guard<std::mutex> Lock(m_AvailablePathsMutex);
    return m_AvailablePaths.Size();
}

void CDeviceData::ResetFillLevels()
{
    m_CurrFillLevel.store(0);
    m_MaxFillLevel.store(0);
}

void CDeviceData::SetRunning(bool Running)
{
    m_Running.store(Running);
    // A new run has to report anew that its signals provide data; stopping leaves the flag as it
    // is.
    if (Running)
        m_UngroupedProviding = false;
}

NtpTime CDeviceData::GetDeviceTime() const
{
    std::lock_guard<std::mutex> Lock(m_DeviceTimeMutex);
    // The stored value as last set or advanced, without the time passed since; EstimateDeviceTime
    // adds that.
    return m_DeviceTime;
}

void CDeviceData::AdvanceDeviceTime()
{
    std::lock_guard<std::mutex> Lock(m_DeviceTimeMutex);
    const std::int64_t Now = SteadyNow();
    // A reference of 0 means none yet. With a reference 250 ms old, Fixed grows by 2^30, a quarter
    // of a second.
    if (m_DeviceTimeReference != 0)
        m_DeviceTime.Fixed += MillisecondsToFixed(Now - m_DeviceTimeReference);
    // Moved together with the time under one lock; otherwise the next call would add the same span
    // again.
    m_DeviceTimeReference = Now;
}

NtpTime CDeviceData::EstimateDeviceTime() const
{
    std::lock_guard<std::mutex> Lock(m_DeviceTimeMutex);
    // Works on a copy, so repeated estimates do not shift the stored time or its reference.
    NtpTime Estimate = m_DeviceTime;
    if (m_DeviceTimeReference != 0)
        Estimate.Fixed += MillisecondsToFixed(SteadyNow() - m_DeviceTimeReference);
    return Estimate;
}

NtpTime CDeviceData::GetLatestGroupTimestamp() const
{
    std::lock_guard<std::mutex> Lock(m_GroupsMutex);
    // Without groups the result is a default NtpTime.
    NtpTime Latest;
    for (const auto& Entry : m_Groups)
    {
        if (Entry.second.LatestTimestamp > Latest)
            Latest = Entry.second.LatestTimestamp;
    }
    return Latest;
}

NtpTime CDeviceData::GetGroupLatestTimestamp(std::uint64_t RateKey) const
{
    std::lock_guard<std::mutex> Lock(m_GroupsMutex);
    // Looked up with find, so asking for an unknown rate key does not create a group.
    const auto Group = m_Groups.find(RateKey);
    return Group == m_Groups.end() ? NtpTime{} : Group->second.LatestTimestamp;
}

void CDeviceData::DeleteSignalData()
{
    // Drops only this table's share of each object; a host signal still linked to one keeps it
    // alive.
    m_SignalDataTable.clear();
}

std::int64_t CDeviceData::SteadyNow()
{
    // The steady clock does not jump when the system time is changed, so differences between two
    // readings are never negative.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace Stream
