/*
 * Owns a signal's value ring and timestamp rings and shares them between host reads and the
 * writer. Ring pointers and positions change under m_Mutex, while long copies run outside it under
 * a claim. Whatever would overwrite or free claimed elements waits on m_RingsReleased, as do a
 * reader without a free claim slot and, while m_Writing is set, deletes and backward moves. Each
 * wait rechecks its own condition, so whoever ends a claim must notify after releasing it.
 */
#include "core/SignalData.h"

#include <stdexcept>
#include <string>

#include "base/ExceptionBarrier.h"

namespace Stream
{
namespace
{
// Largest ring in elements (2 GiB of 8-byte elements), whatever rate the stream reports.
constexpr std::uint64_t kMaxRingSize = std::uint64_t{1} << 28;

std::uint64_t TruncateSize(double Elements)
{
    // The negated test also sends NaN to 0. Together with the upper limit it keeps the cast within
    // range, as converting a double that does not fit is undefined.
    if (!(Elements > 0.0))
        return 0;
    if (Elements >= static_cast<double>(kMaxRingSize))
        return kMaxRingSize;
    return static_cast<std::uint64_t>(Elements);
}

// Splits a ring result into an error code and a count; Read is 0 with every error.
EError ToError(std::int32_t Result, std::uint32_t& Read)
{
    Read = 0;
    switch (Result)
    {
    // The codes are the same for both element types, so those of the double ring also serve for
    // the NTP ring.
    case CRingBuffer<double>::NoData:
        return SignalDataNotAvailable;
    case CRingBuffer<double>::TooBig:
        return SignalDataBlockTooBig;
    case CRingBuffer<double>::OverrunHappened:
        return SignalDataBufferOverrun;
    default:
        break;
    }
    if (Result < 0)
        return CommandNoResult;
    Read = static_cast<std::uint32_t>(Result);
    return Ok;
}

template <typename Ring>
void LogDeleted(Logger::SeverityLogger& Log, const char* What, const std::unique_ptr<Ring>& Deleted)
{
    if (!Deleted)
        return;
    const std::uint64_t Size = Deleted->GetCapacity();
    // Both element types take 8 bytes.
    QEL_LOG(Log, DEBUG) << What << ": RingBufferSize: " << Size << " elements (" << Size * 8 << " bytes)";
}
}  // namespace

CSignalData::CSignalData(const std::string& Path, CSignalDataInterface* DataInterface)
    : m_DataInterface(DataInterface), m_Path(Path)
{
    Logger::AddInstance(m_Log, m_Path);
}

CSignalData::~CSignalData()
{
    // The deletes wait for running copies and for a block being decoded, so the rings are not
    // freed under them.
    DeleteValuesRingBuffer();
    DeleteTimestampsRingBuffer();
}

// A usable MinDuration decides alone: 10 s at 100 Hz gives 1000 elements. Otherwise the ring spans
// five seconds, with fixed sizes for slower rates: 100 Hz gives 30000, 2000 Hz gives 60000 and
// 20000 Hz gives 100000. kMaxRingSize bounds the computed sizes, so the casts to 32 bits lose
// nothing.
std::uint32_t CSignalData::GetRingBufferSize(std::uint32_t MinDuration) const
{
    const double Rate = GetSampleRate();
    if (MinDuration > 0)
    {
        // An unknown rate gives 0 elements; the default span below serves then.
        const std::uint64_t Size = TruncateSize(Rate * MinDuration);
        if (Size > 0)
            return static_cast<std::uint32_t>(Size);
    }
    const std::uint64_t FiveSeconds = TruncateSize(Rate * 5);
    if (FiveSeconds >= 60000)
        return static_cast<std::uint32_t>(FiveSeconds);
    return TruncateSize(Rate * 30) < 30000 ? 30000 : 60000;
}

// Builds the whole ring without touching the members that hold rings; the caller installs it under
// the mutex.
template <typename Ring>
std::unique_ptr<Ring> CSignalData::CreateRing(std::uint32_t MinDuration, const char* Operation, const char* What)
{
    const std::uint32_t Size = GetRingBufferSize(MinDuration);
    const std::string SizeText =
        std::to_string(Size) + " elements (" + std::to_string(std::uint64_t{Size} * 8) + " bytes)";
    QEL_LOG(m_Log, DEBUG) << What << ": RingBufferSize: " << SizeText;
    const auto Allocate = [this, Size] {
        // Being inside the guarded step, a failure here is logged like one of the ring itself.
        AllocateScratch();
        auto Created = std::make_unique<Ring>();
        Created->Create(Size);
        return Created;
    };
    // A failure is logged with the size asked for and passed on with the exception's text.
    return CatchException(Allocate, [&](const std::exception* Error) -> std::unique_ptr<Ring> {
        // Without a std::exception there is no text to log, and the current exception goes on
        // unchanged.
        if (Error == nullptr)
            throw;
        LogException(m_Log, {Operation, ": Exception occurred", ", RingBufferSize: " + SizeText}, Error);
        // Only the text survives: a std::bad_alloc reaches the caller as a std::runtime_error.
        throw std::runtime_error(Error->what());
    });
}

void CSignalData::CreateValuesRingBuffer(std::uint32_t MinDuration)
{
    // An existing ring keeps its size, even if MinDuration now asks for another.
    if (m_ValuesBuffer)
        return;
    auto Ring =
        CreateRing<CRingBuffer<double>>(MinDuration, "Stream::CSignalData::CreateValuesRingBuffer", "Create values");
    // Only the pointer moves under the lock, so readers do not wait for the allocation and find
    // either no ring or a complete one.
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_ValuesBuffer = std::move(Ring);
}

void CSignalData::CreateTimestampsRingBuffer(std::uint32_t MinDuration)
{
    const char* const Operation = "Stream::CSignalData::CreateTimestampsRingBuffer";
    // The flag picks the element type, and only a ring of that type counts as already created.
    if (NtpTimestampUsage)
    {
        if (m_NtpTimestampsBuffer)
            return;
        auto Ring = CreateRing<CRingBuffer<std::uint64_t>>(MinDuration, Operation, "Create timestamps");
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_NtpTimestampsBuffer = std::move(Ring);
        return;
    }
    if (m_TimestampsBuffer)
        return;
    auto Ring = CreateRing<CRingBuffer<double>>(MinDuration, Operation, "Create timestamps");
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_TimestampsBuffer = std::move(Ring);
}

void CSignalData::DeleteValuesRingBuffer()
{
    // The local takes the ring over, so that logging and freeing happen after the mutex is
    // released.
    std::unique_ptr<CRingBuffer<double>> Values;
    TakeUnclaimed(m_ValuesBuffer, Values);
    LogDeleted(m_Log, "Delete values", Values);
}

void CSignalData::DeleteTimestampsRingBuffer()
{
    std::unique_ptr<CRingBuffer<double>> Seconds;
    std::unique_ptr<CRingBuffer<std::uint64_t>> Ntp;
    TakeUnclaimed(m_TimestampsBuffer, Seconds);
    TakeUnclaimed(m_NtpTimestampsBuffer, Ntp);
    LogDeleted(m_Log, "Delete timestamps", Seconds);
    LogDeleted(m_Log, "Delete timestamps", Ntp);
}

std::uint32_t CSignalData::GetValuesFillLevel() const
{
    // Until HasData is set the level is 0, whatever the ring holds, and no lock is taken.
    if (!HasData)
        return 0;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_ValuesBuffer ? m_ValuesBuffer->GetCount() : 0;
}

std::uint32_t CSignalData::GetTimestampsFillLevel() const
{
    if (!HasData)
        return 0;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_NtpTimestampsBuffer)
        return m_NtpTimestampsBuffer->GetCount();
    return m_TimestampsBuffer ? m_TimestampsBuffer->GetCount() : 0;
}

// An index into the array, not a count of elements read: it returns to 0 at the array's end.
// Without a ring it is -1.
std::int32_t CSignalData::GetValuesPos() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_ValuesBuffer ? static_cast<std::int32_t>(m_ValuesBuffer->GetReadIndex()) : -1;
}

std::int32_t CSignalData::GetTimestampsPos() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_NtpTimestampsBuffer)
        return static_cast<std::int32_t>(m_NtpTimestampsBuffer->GetReadIndex());
    return m_TimestampsBuffer ? static_cast<std::int32_t>(m_TimestampsBuffer->GetReadIndex()) : -1;
}

EError CSignalData::ReadValues(double* Buffer, std::uint32_t Number, bool Partial, std::uint32_t& Read,
                               std::uint32_t Skip)
{
    return CopyOut(m_ValuesBuffer, Buffer, Number, Partial, Skip, Read);
}

EError CSignalData::ReadTimestamps(double* Buffer, std::uint32_t Number, bool Partial, std::uint32_t& Read,
                                   std::uint32_t Skip)
{
    // Only the ring of seconds is read; without it the result is SignalDataNotAvailable, even if
    // an NTP ring exists.
    return CopyOut(m_TimestampsBuffer, Buffer, Number, Partial, Skip, Read);
}

EError CSignalData::ReadTimestampsNtp(std::uint64_t* Buffer, std::uint32_t Number, std::uint32_t& Read)
{
    // Reads are partial here, so fewer than Number elements still succeed.
    return CopyOut(m_NtpTimestampsBuffer, Buffer, Number, true, 0, Read);
}

// The positions move under the mutex; the copy runs without it, so the worker does not wait
// behind a long copy. The claimed elements stay as they are until the copy is done; each read
// holds and releases a claim of its own, and one that copies nothing holds none.
template <typename T>
EError CSignalData::CopyOut(const std::unique_ptr<CRingBuffer<T>>& Ring, T* Buffer, std::uint32_t Number, bool Partial,
                            std::uint32_t Skip, std::uint32_t& Read)
{
    std::unique_lock<std::mutex> Lock(m_Mutex);
    // All claim slots may be taken by other reads. A missing ring also ends the wait, so a delete
    // does not leave a reader blocked.
    m_RingsReleased.wait(Lock, [&] { return !Ring || Ring->CanClaim(); });
    if (!Ring)
        return ToError(CRingBuffer<T>::NoData, Read);
    // Ring refers to the member pointer, which must not be followed without the lock. The object
    // itself stays, since TakeUnclaimed does not free a claimed ring.
    CRingBuffer<T>& Claimed = *Ring;
    const typename CRingBuffer<T>::SReadSpans Spans = Claimed.ClaimRead(Number, Partial, Skip);
    // Nothing was claimed, so there is nothing to copy or release and nobody to wake.
    if (Spans.Claim == CRingBuffer<T>::NoClaim)
        return ToError(Spans.Result, Read);
    Lock.unlock();
    Spans.CopyTo(Buffer);
    Lock.lock();
    Claimed.ReleaseRead(Spans);
    Lock.unlock();
    // Readers, writers and deletes wait here for different conditions; waking just one could pick
    // a thread that still cannot go on.
    m_RingsReleased.notify_all();
    // After an overrun the elements are in Buffer, but the caller gets SignalDataBufferOverrun and
    // a Read of 0.
    return ToError(Spans.Result, Read);
}

// A writer about to store Count elements waits while a host's copy still needs elements there.
void CSignalData::WaitForClaims(std::unique_lock<std::mutex>& Lock, std::uint32_t Count)
{
    const auto Reaches = [Count](const auto& Ring) { return Ring && Ring->WouldOverwriteClaim(Count); };
    // The mutex is released while waiting, so ring positions the caller looked at earlier may have
    // changed on return.
    m_RingsReleased.wait(Lock, [&] {
        return !Reaches(m_ValuesBuffer) && !Reaches(m_TimestampsBuffer) && !Reaches(m_NtpTimestampsBuffer);
    });
}

// A ring is not freed under a host's copy or a block's decode.
template <typename Ring>
void CSignalData::TakeUnclaimed(std::unique_ptr<Ring>& Owned, std::unique_ptr<Ring>& Out)
{
    std::unique_lock<std::mutex> Lock(m_Mutex);
    m_RingsReleased.wait(Lock, [&] { return !m_Writing && (!Owned || !Owned->IsClaimed()); });
    // Callers pass an empty Out, so the member becomes null and the ring is freed when the
    // caller's pointer goes.
    Out.swap(Owned);
}

// Unread and reset come after a block being decoded: they could otherwise move the read position
// back over its write spans. Reads and skips move it forward only and go ahead meanwhile.
std::unique_lock<std::mutex> CSignalData::LockForMoveBack()
{
    std::unique_lock<std::mutex> Lock(m_Mutex);
    m_RingsReleased.wait(Lock, [this] { return !m_Writing; });
    // The lock moves out still held, so no decode can begin between the check and the caller's
    // change.
    return Lock;
}

// Takes no lock itself: callers hold m_Mutex. Act must accept both ring types, hence the generic
// lambdas.
template <typename Action>
void CSignalData::ForEachTimestampRing(Action&& Act)
{
    if (m_TimestampsBuffer)
        Act(*m_TimestampsBuffer);
    if (m_NtpTimestampsBuffer)
        Act(*m_NtpTimestampsBuffer);
}

void CSignalData::SkipValues(std::uint32_t Number)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_ValuesBuffer)
        m_ValuesBuffer->Skip(Number);
}

void CSignalData::SkipTimestamps(std::uint32_t Number)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    ForEachTimestampRing([&](auto& Ring) { Ring.Skip(Number); });
}

void CSignalData::UnreadValues(std::uint32_t Number)
{
    const std::unique_lock<std::mutex> Lock = LockForMoveBack();
    if (m_ValuesBuffer)
        m_ValuesBuffer->Unread(Number);
}

void CSignalData::UnreadTimestamps(std::uint32_t Number)
{
    const std::unique_lock<std::mutex> Lock = LockForMoveBack();
    ForEachTimestampRing([&](auto& Ring) { Ring.Unread(Number); });
}

void CSignalData::ResetValues()
{
    const std::unique_lock<std::mutex> Lock = LockForMoveBack();
    if (m_ValuesBuffer)
        m_ValuesBuffer->Reset();
}

void CSignalData::ResetTimestamps()
{
    const std::unique_lock<std::mutex> Lock = LockForMoveBack();
    ForEachTimestampRing([](auto& Ring) { Ring.Reset(); });
}

std::int32_t CSignalData::FindTimestamp(double Time) const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // The result counts the unread elements ahead of the match, so skipping that many timestamps
    // makes it the next one read. For unread 1.0, 2.0 and 3.0 a Time of 2.1 gives 1.
    return m_TimestampsBuffer ? m_TimestampsBuffer->FindNearest(Time) : -1;
}

std::int32_t CSignalData::FindTimestampNtp(std::uint64_t Time) const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_NtpTimestampsBuffer ? m_NtpTimestampsBuffer->FindNearest(Time) : -1;
}

void CSignalData::LogError(const std::string& Text)
{
    if (m_DataInterface)
        m_DataInterface->GetId();
    QEL_LOG(m_Log, ERROR) << Text;
}
}  // namespace Stream
