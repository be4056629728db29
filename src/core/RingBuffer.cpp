/*
 * Stores elements in a circular array with separate read and write positions, where equal
 * positions mean empty. Write and the pair GetWriteSpans and CommitWrite advance the writer; Read,
 * ReadEx and ClaimRead all take their elements through TakeRead, which advances the reader at
 * once. A claim records the run that a copy still needs after the reader has moved on. The writer
 * never moves the reader: an overrun only sets a flag, which the next successful read reports and
 * clears.
 */
#include "core/RingBuffer.h"

#include <algorithm>

namespace Stream
{
template <typename T>
void CRingBuffer<T>::Create(std::uint32_t Count)
{
    // The old array goes first, so that a failed allocation leaves an empty ring.
    m_Elements.reset();
    m_Capacity = 0;
    m_ReadPos = 0;
    m_WritePos = 0;
    // Default-initialised: trivial elements stay unwritten.
    m_Elements.reset(new T[Count]);
    m_Capacity = Count;
}

template <typename T>
void CRingBuffer<T>::Write(const T* Data, std::uint32_t Count)
{
    const std::size_t Capacity = m_Capacity;
    if (Capacity == 0 || Count == 0)
        return;
    // A block longer than the ring overwrites itself: only its last Capacity elements stay.
    std::size_t Length = Count;
    std::size_t Start = m_WritePos;
    if (Length > Capacity)
    {
        // With capacity 8, write position 3 and 10 elements, the first 2 are passed over and
        // storing starts at 5. Five is also where CommitWrite leaves the position after counting
        // all 10.
        Data += Length - Capacity;
        Start = Advance(m_WritePos, Length - Capacity);
        Length = Capacity;
    }
    const std::size_t First = std::min(Length, Capacity - Start);
    std::copy(Data, Data + First, m_Elements.get() + Start);
    std::copy(Data + First, Data + Length, m_Elements.get());
    // The full Count is committed, not the shortened Length, so that dropped elements count
    // towards overrun and position.
    CommitWrite(Count);
}

template <typename T>
typename CRingBuffer<T>::SWriteSpans CRingBuffer<T>::GetWriteSpans(std::uint32_t Count)
{
    SWriteSpans Spans;
    const std::size_t Length = std::min<std::size_t>(Count, m_Capacity);
    Spans.First = m_Elements.get() + m_WritePos;
    // With capacity 8 and write position 6, a Count of 5 gives 2 elements at the end and 3 at the
    // front.
    Spans.FirstCount = std::min(Length, m_Capacity - m_WritePos);
    Spans.Second = m_Elements.get();
    Spans.SecondCount = Length - Spans.FirstCount;
    return Spans;
}

template <typename T>
void CRingBuffer<T>::CommitWrite(std::uint32_t Count)
{
    const std::size_t Capacity = m_Capacity;
    if (Capacity == 0 || Count == 0)
        return;
    // This test needs the old write position, so it comes before the move.
    if (WouldOverrun(Count))
        m_Overrun = true;
    // Reaching the end exactly counts as wrapped, since the next position is 0 again. From then on
    // GetHeld takes the array as full.
    if (m_WritePos + Count >= Capacity)
        m_Wrapped = true;
    m_WritePos = Advance(m_WritePos, Count);
}

template <typename T>
bool CRingBuffer<T>::WouldOverrun(std::uint32_t Count) const
{
    const std::size_t Capacity = m_Capacity;
    if (Capacity == 0 || Count == 0)
        return false;
    // Steps until the writer lands on the reader (1..Capacity).
    const std::size_t ToReader = (m_ReadPos + Capacity - m_WritePos - 1) % Capacity + 1;
    return Count >= ToReader;
}

template <typename T>
std::int32_t CRingBuffer<T>::Read(T* Buffer, std::uint32_t Count)
{
    return ReadEx(Buffer, Count, true, 0);
}

template <typename T>
std::int32_t CRingBuffer<T>::ReadEx(T* Buffer, std::uint32_t Count, bool Partial, std::uint32_t Skip)
{
    const SReadSpans Spans = TakeRead(Count, Partial, Skip);
    Spans.CopyTo(Buffer);
    return Spans.Result;
}

template <typename T>
typename CRingBuffer<T>::SReadSpans CRingBuffer<T>::ClaimRead(std::uint32_t Count, bool Partial, std::uint32_t Skip)
{
    SReadSpans Spans = TakeRead(Count, Partial, Skip);
    const std::size_t Copied = Spans.FirstCount + Spans.SecondCount;
    // The read position has already moved here. Without a free slot the spans come back unclaimed,
    // so a caller that copies later checks CanClaim first.
    if (Copied == 0 || !CanClaim())
        return Spans;
    // A slot is sure to be found, because m_ClaimsHeld equals the number of slots with a non-zero
    // Count.
    const auto Free =
        std::find_if(m_Claims.begin(), m_Claims.end(), [](const SClaim& Claim) { return Claim.Count == 0; });
    Free->Pos = static_cast<std::size_t>(Spans.First - m_Elements.get());
    // One slot covers both runs: Pos and Count describe a circular run that may go past the
    // array's end.
    Free->Count = Copied;
    ++m_ClaimsHeld;
    Spans.Claim = static_cast<std::size_t>(Free - m_Claims.begin());
    return Spans;
}

template <typename T>
void CRingBuffer<T>::ReleaseRead(const SReadSpans& Spans)
{
    // NoClaim equals MaxClaims and fails the first test. The second keeps a repeated release from
    // decrementing m_ClaimsHeld again.
    if (Spans.Claim >= MaxClaims || m_Claims[Spans.Claim].Count == 0)
        return;
    m_Claims[Spans.Claim].Count = 0;
    --m_ClaimsHeld;
}

template <typename T>
typename CRingBuffer<T>::SReadSpans CRingBuffer<T>::TakeRead(std::uint32_t Count, bool Partial, std::uint32_t Skip)
{
    SReadSpans Spans;
    const std::uint32_t Unread = GetCount();
    // This also catches a ring without elements, before Advance would divide by a capacity of 0.
    if (Skip >= Unread)
        return Spans;
    const std::uint32_t Left = Unread - Skip;
    // A refused read changes nothing: even Skip is not applied, and a pending overrun stays for a
    // later read.
    if (!Partial && Left < Count)
        return Spans;
    const std::uint32_t Copied = std::min(Left, Count);
    m_ReadPos = Advance(m_ReadPos, Skip);
    Spans.First = m_Elements.get() + m_ReadPos;
    Spans.FirstCount = std::min<std::size_t>(Copied, m_Capacity - m_ReadPos);
    Spans.Second = m_Elements.get();
    Spans.SecondCount = Copied - Spans.FirstCount;
    m_ReadPos = Advance(m_ReadPos, Copied);
    Spans.Result = FinishRead(Copied);
    return Spans;
}

template <typename T>
void CRingBuffer<T>::SReadSpans::CopyTo(T* Buffer) const
{
    std::copy(First, First + FirstCount, Buffer);
    std::copy(Second, Second + SecondCount, Buffer + FirstCount);
}

template <typename T>
bool CRingBuffer<T>::WouldOverwriteClaim(std::uint32_t Count) const
{
    if (m_ClaimsHeld == 0 || Count == 0)
        return false;
    for (const SClaim& Claim : m_Claims)
    {
        if (Claim.Count == 0)
            continue;
        // Such a write touches every position, so it meets any claim.
        if (Count >= m_Capacity)
            return true;
        // Two runs of the circular array overlap when either starts inside the other.
        const std::size_t ClaimAhead = (Claim.Pos + m_Capacity - m_WritePos) % m_Capacity;
        const std::size_t WriteAhead = (m_WritePos + m_Capacity - Claim.Pos) % m_Capacity;
        if (ClaimAhead < Count || WriteAhead < Claim.Count)
            return true;
    }
    return false;
}

template <typename T>
void CRingBuffer<T>::Skip(std::uint32_t Count)
{
    if (m_Capacity == 0)
        return;
    m_ReadPos = Advance(m_ReadPos, std::min<std::size_t>(Count, GetCount()));
}

template <typename T>
void CRingBuffer<T>::Unread(std::uint32_t Count)
{
    if (m_Capacity == 0)
        return;
    // Elements still held but already passed by the reader. With capacity 8, wrapped, writer at 3
    // and reader at 1, that is 7 - 2 = 5, which takes the reader back to 4 at most.
    const std::size_t Consumed = GetHeld() - GetCount();
    m_ReadPos = Retreat(m_ReadPos, std::min<std::size_t>(Count, Consumed));
}

template <typename T>
void CRingBuffer<T>::Reset()
{
    if (m_Capacity == 0)
        return;
    // After a wrap the oldest usable element lies one past the writer; starting at the writer
    // itself would read as empty.
    m_ReadPos = m_Wrapped ? Advance(m_WritePos, 1) : 0;
}

template <typename T>
std::uint32_t CRingBuffer<T>::GetCount() const
{
    const std::size_t Count = m_WritePos >= m_ReadPos ? m_WritePos - m_ReadPos : m_Capacity - m_ReadPos + m_WritePos;
    return static_cast<std::uint32_t>(Count);
}

// Takes the unread elements to be in ascending order and stops at the first one not below Value.
template <typename T>
std::int32_t CRingBuffer<T>::FindNearest(T Value) const
{
    const std::uint32_t Unread = GetCount();
    std::size_t Pos = m_ReadPos;
    for (std::uint32_t Index = 0; Index < Unread; ++Index, Pos = Advance(Pos, 1))
    {
        const T Element = m_Elements[Pos];
        if (!(Element >= Value))
            continue;
        // The element before the read position is no longer unread, so it is no candidate.
        if (Index == 0)
            return 0;
        const T Previous = m_Elements[Retreat(Pos, 1)];
        // Previous is below Value and Element is not, so unsigned differences cannot wrap. For 10
        // and 20 a Value of 15 ties and picks 10.
        const bool EarlierIsNearer = Value - Previous <= Element - Value;
        return static_cast<std::int32_t>(EarlierIsNearer ? Index - 1 : Index);
    }
    return -1;
}

template <typename T>
std::size_t CRingBuffer<T>::Advance(std::size_t Pos, std::size_t Count) const
{
    const std::size_t Capacity = m_Capacity;
    return (Pos + Count % Capacity) % Capacity;
}

template <typename T>
std::size_t CRingBuffer<T>::Retreat(std::size_t Pos, std::size_t Count) const
{
    const std::size_t Capacity = m_Capacity;
    // Adding Capacity before subtracting the reduced Count keeps the unsigned result from going
    // below zero.
    return (Pos + Capacity - Count % Capacity) % Capacity;
}

template <typename T>
std::size_t CRingBuffer<T>::GetHeld() const
{
    return m_Wrapped ? m_Capacity - 1 : m_WritePos;
}

template <typename T>
std::int32_t CRingBuffer<T>::FinishRead(std::uint32_t Count)
{
    // The overrun replaces the count for one read, although that read's elements are in its spans
    // all the same.
    if (m_Overrun)
    {
        m_Overrun = false;
        return OverrunHappened;
    }
    return static_cast<std::int32_t>(Count);
}

// The member definitions are in this source file, so each element type in use needs its
// instantiation here and an extern declaration in the header.
template class CRingBuffer<double>;
template class CRingBuffer<std::uint64_t>;
}  // namespace Stream
