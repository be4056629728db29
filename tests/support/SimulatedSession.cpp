#include "SimulatedSession.h"

#include <cstring>

#include "api/Session.h"
#include "api/System.h"
#include "core/Device.h"

namespace qeltest
{
CSimulatedSession::CSimulatedSession(devsim::DeviceConfig Config, int SesId)
    : m_SesId(SesId), m_Simulator(std::make_unique<devsim::Device>(std::move(Config)))
{
    QEL_Stream_InitSession(m_SesId);
}

CSimulatedSession::~CSimulatedSession()
{
    QEL_Stream_Exit();
    m_Simulator.reset();
}

devsim::DeviceConfig CSimulatedSession::DefaultConfig()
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

std::vector<QEL_Stream_Service> CSimulatedSession::Services() const
{
    QEL_Stream_Service Data{};
    std::strncpy(Data.Name, "daqStream", sizeof(Data.Name) - 1);
    Data.Port = m_Simulator->DataPort();
    return {Data};
}

int CSimulatedSession::Connect(int DevId, unsigned TimeoutMs)
{
    const auto Table = Services();
    return QEL_Stream_ConnectSessionDevice(m_SesId, DevId, "127.0.0.1", Table.data(), Table.size(), TimeoutMs);
}

bool CSimulatedSession::ConnectInitialized(int DevId, unsigned TimeoutMs)
{
    return Connect(DevId, TimeoutMs) == 0 && WaitForState(DevId, Stream::Initialized);
}

Stream::CDevice* CSimulatedSession::Device(int DevId) const
{
    Stream::CSession* Session = Stream::CSystem::Instance().FindSession(m_SesId);
    return Session == nullptr ? nullptr : Session->FindDevice(DevId);
}

std::int32_t CSimulatedSession::State(int DevId) const
{
    const Stream::CDevice* Found = Device(DevId);
    return Found == nullptr ? -1 : Found->GetState();
}

std::int32_t CSimulatedSession::ErrorCode(int DevId) const
{
    const Stream::CDevice* Found = Device(DevId);
    return Found == nullptr ? -1 : Found->GetErrorCode();
}

bool CSimulatedSession::WaitForState(int DevId, std::int32_t Wanted, std::chrono::milliseconds Limit) const
{
    return WaitUntil([&] { return State(DevId) == Wanted; }, Limit);
}
}  // namespace qeltest
