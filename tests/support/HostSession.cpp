/*
 * Puts a library session and a simulated device together for tests that act as a host. The
 * constructor starts the simulator and then opens the session; Connect hands the library a service
 * table built from the simulator's current data port, and the wait methods poll the exported
 * device state.
 */
#include "HostSession.h"

#include <cstring>

namespace qeltest
{
namespace
{
// What QEL_Stream_GetSessionDeviceState reports for an initialized device.
constexpr int kInitialized = 0;
}  // namespace

// OfferedPaths is taken from Config before Config is moved into the simulator. That relies on
// m_OfferedPaths being declared ahead of m_Simulator. Two signals give 2 with SendStreamMeta set
// and 0 without it.
CHostSession::CHostSession(devsim::DeviceConfig Config, int SesId)
    : m_SesId(SesId), m_OfferedPaths(Config.SendStreamMeta ? Config.Signals.size() : 0),
      m_Simulator(std::make_unique<devsim::Device>(std::move(Config)))
{
    QEL_Stream_InitSession(m_SesId);
}

CHostSession::~CHostSession()
{
    QEL_Stream_Exit();
    m_Simulator.reset();
}

devsim::DeviceConfig CHostSession::DefaultConfig()
{
    devsim::DeviceConfig Config;
    devsim::SignalConfig Voltage;
    Voltage.Path = "Connector1.Voltage";
    Voltage.Rate = 1000.0;
    devsim::SignalConfig Current;
    Current.Path = "Connector2.Current";
    Current.Rate = 100.0;
    Current.Unit = "A";
    Config.Signals = {Voltage, Current};
    return Config;
}

std::vector<QEL_Stream_Service> CHostSession::Services() const
{
    QEL_Stream_Service Data{};
    // Data starts zeroed and the last byte is never written, so the name stays terminated.
    std::strncpy(Data.Name, "daqStream", sizeof(Data.Name) - 1);
    Data.Port = m_Simulator->DataPort();
    return {Data};
}

int CHostSession::Connect(int DevId, unsigned TimeoutMs)
{
    const auto Table = Services();
    return QEL_Stream_ConnectSessionDevice(m_SesId, DevId, "127.0.0.1", Table.data(), Table.size(), TimeoutMs);
}

bool CHostSession::ConnectInitialized(int DevId, unsigned TimeoutMs)
{
    // A refused connect returns false at once instead of using up the wait. WaitForInitialized is
    // virtual, so a derived session can demand more than the state code.
    return Connect(DevId, TimeoutMs) == 0 && WaitForInitialized(DevId);
}

bool CHostSession::WaitForInitialized(int DevId) const
{
    return WaitForStateCode(DevId, kInitialized);
}

bool CHostSession::WaitForStateCode(int DevId, int Code, std::chrono::milliseconds Limit) const
{
    return WaitUntil([&] { return QEL_Stream_GetSessionDeviceState(m_SesId, DevId) == Code; }, Limit);
}
}  // namespace qeltest
