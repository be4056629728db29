/*
 * Connects a real data object to a simulated device and lets a test feed it messages one by one.
 * Connect must come first, as the other steps use the objects it makes.
 */
#include "SimulatedDataObject.h"

#include <chrono>

#include "DataServices.h"
#include "ParseJson.h"
#include "WaitUntil.h"

namespace qeltest
{
devsim::DeviceConfig QuietConfig()
{
    devsim::DeviceConfig Config;
    Config.SendStreamMeta = false;
    Config.TimeInterval = std::chrono::milliseconds(0);
    // A periodic "fill" from the simulator could overwrite the marker that Settle waits for.
    Config.FillInterval = std::chrono::milliseconds(0);
    Config.AliveInterval = 0.0;
    return Config;
}

void CSimulatedDataObject::Connect(devsim::DeviceConfig Config, Stream::NtpTime Adjustment)
{
    m_Simulator = std::make_unique<devsim::Device>(std::move(Config));
    m_Data = std::make_unique<Stream::CDeviceData>("127.0.0.1", DataServices(m_Simulator->DataPort()), &m_Device,
                                                   m_Worker.Io(), Adjustment);
    m_Data->Start();
    // A failed assertion leaves only this function; the calling test runs on unless it checks for
    // it.
    ASSERT_TRUE(m_Simulator->WaitForDataConnections(1));
}

void CSimulatedDataObject::SendStreamMeta(const std::string& Message)
{
    m_Simulator->SendMeta(0, ParseJson(Message));
}

void CSimulatedDataObject::Settle(std::uint32_t Marker)
{
    // Marker must differ from the current fill level, or the wait ends before the message is
    // handled. After Settle(5), the overload without arguments sends 6.
    m_Marker = Marker;
    SendStreamMeta(R"({"method":"fill","params":[)" + std::to_string(Marker) + "]}");
    ASSERT_TRUE(WaitUntil([&] { return m_Data->GetCurrFillLevel() == Marker; }));
}

void CSimulatedDataObject::TearDown()
{
    // The data object goes before the simulator it is connected to.
    m_Data.reset();
    m_Simulator.reset();
}
}  // namespace qeltest
