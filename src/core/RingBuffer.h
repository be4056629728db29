#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace Stream
{
// Fixed-size ring of measurement elements. One writer appends, readers consume from the read
// position; the ring holds at most Capacity - 1 unread elements. Not locked: the owning signal
// data object guards every access with its mutex, except the stores into write spans and the
// copies out of read spans.
template <typename T>
class CRingBuffer
{
    static_assert(std::is_trivially_default_constructible_v<T>, "ring elements are left unwritten at creation");

public:
    // Read results besides a non-negative count of copied elements.
    static constexpr std::int32_t NoData = -3;
    static constexpr std::int32_t TooBig = -4;
    static constexpr std::int32_t OverrunHappened = -5;

    CRingBuffer() = default;
    virtual ~CRingBuffer() = default;

    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // Replaces the array by Count elements; both positions go to the first element. The array is
    // not written here, so its pages are only mapped as data arrives; no element is read before
    // it was written.
    void Create(std::uint32_t Count);

    // Runs of the array where the next elements go, split at its end.
    struct SWriteSpans
    {
        T* First = nullptr;
        std::size_t FirstCount = 0;
        T* Second = nullptr;
        std::size_t SecondCount = 0;
    };

    // Copies out of the array that may run at the same time.
    static constexpr std::size_t MaxClaims = 8;
    static constexpr std::size_t NoClaim = MaxClaims;

    // Runs of the array that a read copies out, split at its end, the read's result and the claim
    // that holds the runs (NoClaim when nothing is copied).
    struct SReadSpans
    {
        std::int32_t Result = NoData;
        const T* First = nullptr;
        std::size_t FirstCount = 0;
        const T* Second = nullptr;
        std::size_t SecondCount = 0;
        std::size_t Claim = NoClaim;

        void CopyTo(T* Buffer) const;
    };

    void Write(const T* Data, std::uint32_t Count);
    // Where the next Count (at most the capacity) elements go, for a writer that stores them in
    // place and then calls CommitWrite.
    SWriteSpans GetWriteSpans(std::uint32_t Count);
    // Appends Count elements stored through GetWriteSpans, with the overrun and wrap rules of Write.
    void CommitWrite(std::uint32_t Count);
    // Whether appending Count elements reaches the read position, so that unread elements are
    // overwritten; short of it the write spans hold no unread element (Unread and Reset can still
    // move the read position back over them).
    bool WouldOverrun(std::uint32_t Count) const;
    // Up to Count unread elements.
    std::int32_t Read(T* Buffer, std::uint32_t Count);
    // Skips Skip unread elements, then copies exactly Count, or up to Count when Partial.
    std::int32_t ReadEx(T* Buffer, std::uint32_t Count, bool Partial, std::uint32_t Skip);
    // ReadEx for a copy made outside the owner's lock, when CanClaim: positions and result as
    // ReadEx, the elements to copy stay claimed until ReleaseRead of these spans. Each read has a
    // claim of its own; the owner keeps writes that would reach any of them (WouldOverwriteClaim)
    // waiting until then.
    SReadSpans ClaimRead(std::uint32_t Count, bool Partial, std::uint32_t Skip);
    // Ends the claim of Spans only; spans that claimed nothing release nothing.
    void ReleaseRead(const SReadSpans& Spans);
    bool CanClaim() const { return m_ClaimsHeld < MaxClaims; }
    bool IsClaimed() const { return m_ClaimsHeld > 0; }
    bool WouldOverwriteClaim(std::uint32_t Count) const;

    // Position moves; each is clamped to the elements the ring really holds.
    void Skip(std::uint32_t Count);
    void Unread(std::uint32_t Count);
    void Reset();

    std::uint32_t GetCount() const;
    std::uint64_t GetCapacity() const { return m_Capacity; }
    std::uint32_t GetReadIndex() const { return static_cast<std::uint32_t>(m_ReadPos); }
    // Unread elements before the one nearest to Value (ties go to the earlier); -1 when no
    // unread element is at or after Value.
    std::int32_t FindNearest(T Value) const;

private:
    std::size_t Advance(std::size_t Pos, std::size_t Count) const;
    std::size_t Retreat(std::size_t Pos, std::size_t Count) const;
    // Elements stored and not yet overwritten, read or unread.
    std::size_t GetHeld() const;
    std::int32_t FinishRead(std::uint32_t Count);
    SReadSpans TakeRead(std::uint32_t Count, bool Partial, std::uint32_t Skip);

    // A run of the array that a copy outside the owner's lock still reads; Count 0: a free slot.
    struct SClaim
    {
        std::size_t Pos = 0;
        std::size_t Count = 0;
    };

    std::unique_ptr<T[]> m_Elements;
    std::size_t m_Capacity = 0;
    std::size_t m_ReadPos = 0;
    std::size_t m_WritePos = 0;
    bool m_Overrun = false;
    bool m_Wrapped = false;
    std::array<SClaim, MaxClaims> m_Claims{};
    std::size_t m_ClaimsHeld = 0;
};

extern template class CRingBuffer<double>;
extern template class CRingBuffer<std::uint64_t>;
}  // namespace Stream
