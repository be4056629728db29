#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "IoThread.h"
#include "RecordingDevice.h"
#include "core/DeviceData.h"
#include "core/NtpTime.h"
#include "devsim/Device.h"

namespace qeltest
{
// A simulated device that sends no stream meta information, "time", "fill" or "alive" unless
// the test makes it.
devsim::DeviceConfig QuietConfig();

// A device data object connected to the data port of a simulated device, with a recording
// device on its device side and an I/O service run by its own worker thread.
class CSimulatedDataObject : public ::testing::Test
{
protected:
    // Starts the simulator and a data object on its data port; fails the test unless it connects.
    void Connect(devsim::DeviceConfig Config = QuietConfig(), Stream::NtpTime Adjustment = Stream::NtpTime());

    // Sends stream meta information (signal number 0).
    void SendStreamMeta(const std::string& Message);

    // Sends a "fill" marker and waits for it, so that everything sent before has been handled.
    void Settle(std::uint32_t Marker);
    // Settle with a marker above the last one.
    void Settle() { Settle(m_Marker + 1); }

    // Runs Step on the worker thread, as the device's state operations do, and waits for it.
    template <typename Operation>
    void OnWorker(Operation Step)
    {
        std::promise<void> Done;
        boost::asio::post(m_Worker.Io()->GetIoService(), [&] {
            Step();
            Done.set_value();
        });
        Done.get_future().wait();
    }

    void TearDown() override;

    CIoThread m_Worker;
    CRecordingDevice m_Device;
    std::unique_ptr<devsim::Device> m_Simulator;
    std::unique_ptr<Stream::CDeviceData> m_Data;

private:
    std::uint32_t m_Marker = 0;
};
}  // namespace qeltest
