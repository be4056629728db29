#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>

#include "WaitUntil.h"

namespace qeltest
{
// A buffer of doubles whose first store parks the storing thread until Release (or the buffer's
// end), so that a test can hold a copy into it halfway, such as a read that copies outside a lock.
// One at a time: it handles SIGSEGV for its own pages while it lives. Data() is null when the pages
// could not be mapped.
class ParkingBuffer
{
public:
    explicit ParkingBuffer(std::size_t Count) : m_Bytes(Count * sizeof(double))
    {
        void* const Pages = mmap(nullptr, m_Bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (Pages == MAP_FAILED)
            return;
        m_Memory = static_cast<char*>(Pages);
        struct sigaction Action = {};
        Action.sa_sigaction = &ParkingBuffer::OnFault;
        Action.sa_flags = SA_SIGINFO;
        sigemptyset(&Action.sa_mask);
        s_Active.store(this);
        sigaction(SIGSEGV, &Action, &s_Previous);
    }

    ~ParkingBuffer()
    {
        if (m_Memory == nullptr)
            return;
        Release();
        sigaction(SIGSEGV, &s_Previous, nullptr);
        s_Active.store(nullptr);
        munmap(m_Memory, m_Bytes);
    }

    ParkingBuffer(const ParkingBuffer&) = delete;
    ParkingBuffer& operator=(const ParkingBuffer&) = delete;

    double* Data() const { return reinterpret_cast<double*>(m_Memory); }
    bool WaitParked() const
    {
        return WaitUntil([this] { return m_Parked.load(); }, std::chrono::seconds(60));
    }
    void Release() { m_Released.store(true); }

private:
    static void OnFault(int, siginfo_t* Info, void*)
    {
        ParkingBuffer* const Self = s_Active.load();
        const char* const Address = static_cast<const char*>(Info->si_addr);
        if (Self == nullptr || Address < Self->m_Memory || Address >= Self->m_Memory + Self->m_Bytes)
        {
            // Not ours: the handler before takes the repeated fault.
            sigaction(SIGSEGV, &s_Previous, nullptr);
            return;
        }
        Self->m_Parked.store(true);
        while (!Self->m_Released.load())
            sched_yield();
        mprotect(Self->m_Memory, Self->m_Bytes, PROT_READ | PROT_WRITE);
    }

    static inline std::atomic<ParkingBuffer*> s_Active{nullptr};
    static inline struct sigaction s_Previous = {};
    const std::size_t m_Bytes;
    char* m_Memory = nullptr;
    std::atomic<bool> m_Parked{false};
    std::atomic<bool> m_Released{false};
};

// The id of the calling thread, for IsSleeping.
inline pid_t ThisTask()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// Whether the thread Task of this process sleeps, for instance on a lock or a condition.
inline bool IsSleeping(pid_t Task)
{
    std::ifstream Stat("/proc/self/task/" + std::to_string(Task) + "/stat");
    std::string Line;
    std::getline(Stat, Line);
    const std::size_t Name = Line.rfind(')');
    return Name != std::string::npos && Line.size() > Name + 2 && Line[Name + 2] == 'S';
}
}  // namespace qeltest
