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
    // Steps until the writer lands on the reader (1..Capacity).
    const std::size_t ToReader = (m_ReadPos + Capacity - m_WritePos - 1) % Capacity + 1;
    if (Count >= ToReader)
        m_Overrun = true;

    // A block longer than the ring overwrites itself: only its last Capacity elements stay.
    std::size_t Length = Count;
    std::size_t Start = m_WritePos;
    if (Length > Capacity)
    {
        Data += Length - Capacity;
        Start = Advance(m_WritePos, Length - Capacity);
        Length = Capacity;
    }
    const std::size_t First = std::min(Length, Capacity - Start);
    std::copy(Data, Data + First, m_Elements.get() + Start);
    std::copy(Data + First, Data + Length, m_Elements.get());

    if (m_WritePos + Count >= Capacity)
        m_Wrapped = true;
    m_WritePos = Advance(m_WritePos, Count);
}

template <typename T>
std::int32_t CRingBuffer<T>::Read(T* Buffer, std::uint32_t Count)
{
    const std::uint32_t Unread = GetCount();
    if (Unread == 0)
        return NoData;
    const std::uint32_t Copied = std::min(Unread, Count);
    CopyOut(Buffer, Copied);
    return FinishRead(Copied);
}

template <typename T>
std::int32_t CRingBuffer<T>::ReadEx(T* Buffer, std::uint32_t Count, bool Partial, std::uint32_t Skip)
{
    const std::uint32_t Unread = GetCount();
    if (Skip >= Unread)
        return NoData;
    const std::uint32_t Left = Unread - Skip;
    if (!Partial && Left < Count)
        return NoData;
    const std::uint32_t Copied = std::min(Left, Count);
    m_ReadPos = Advance(m_ReadPos, Skip);
    CopyOut(Buffer, Copied);
    return FinishRead(Copied);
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
    const std::size_t Consumed = GetHeld() - GetCount();
    m_ReadPos = Retreat(m_ReadPos, std::min<std::size_t>(Count, Consumed));
}

template <typename T>
void CRingBuffer<T>::Reset()
{
    if (m_Capacity == 0)
        return;
    m_ReadPos = m_Wrapped ? Advance(m_WritePos, 1) : 0;
}

template <typename T>
std::uint32_t CRingBuffer<T>::GetCount() const
{
    const std::size_t Count = m_WritePos >= m_ReadPos ? m_WritePos - m_ReadPos : m_Capacity - m_ReadPos + m_WritePos;
    return static_cast<std::uint32_t>(Count);
}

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
        if (Index == 0)
            return 0;
        const T Previous = m_Elements[Retreat(Pos, 1)];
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
    return (Pos + Capacity - Count % Capacity) % Capacity;
}

template <typename T>
std::size_t CRingBuffer<T>::GetHeld() const
{
    return m_Wrapped ? m_Capacity - 1 : m_WritePos;
}

template <typename T>
void CRingBuffer<T>::CopyOut(T* Buffer, std::size_t Count)
{
    const std::size_t First = std::min(Count, m_Capacity - m_ReadPos);
    const auto From = m_Elements.get() + m_ReadPos;
    std::copy(From, From + First, Buffer);
    std::copy(m_Elements.get(), m_Elements.get() + (Count - First), Buffer + First);
    m_ReadPos = Advance(m_ReadPos, Count);
}

template <typename T>
std::int32_t CRingBuffer<T>::FinishRead(std::uint32_t Count)
{
    if (m_Overrun)
    {
        m_Overrun = false;
        return OverrunHappened;
    }
    return static_cast<std::int32_t>(Count);
}

template class CRingBuffer<double>;
template class CRingBuffer<std::uint64_t>;
}  // namespace Stream
