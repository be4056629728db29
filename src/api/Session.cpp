#include "api/Session.h"

#include <boost/thread/thread.hpp>

namespace Stream
{
namespace
{
constexpr int kIdlePolls = 500;
constexpr int kIdlePollMs = 10;
constexpr int kSettleMs = 100;
}  // namespace

CSession::CSession(int Id)
    : m_Id(Id)
{
}

CSession::~CSession() = default;

void CSession::WaitDevicesIdle()
{
    for (int Poll = 0; Poll < kIdlePolls && !AllDevicesIdle(); ++Poll)
        boost::this_thread::sleep_for(boost::chrono::milliseconds(kIdlePollMs));
    boost::this_thread::sleep_for(boost::chrono::milliseconds(kSettleMs));
}

bool CSession::AllDevicesIdle() const
{
    return true;
}
}  // namespace Stream
