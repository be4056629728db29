/*
 * Turns each tick of the base timer into a request to synchronise measurement data, and a failure
 * of the timer into an error report.
 */
#include "transport/DeviceDataSynchronizer.h"

namespace Stream
{
CDeviceDataSynchronizer::CDeviceDataSynchronizer(const std::shared_ptr<CAsyncIo>& AsyncIo,
                                                 CDeviceDataSynchronizerInterface* SynchronizerInterface)
    : CSynchronizer(AsyncIo), m_SynchronizerInterface(SynchronizerInterface)
{
}

void CDeviceDataSynchronizer::OnTimer(const boost::posix_time::time_duration&)
{
    m_SynchronizerInterface->SynchronizeMeasurementData();
}

void CDeviceDataSynchronizer::OnError(const ErrorCode& Error)
{
    QEL_LOG_SCOPE();
    const bool Aborted = Error == boost::asio::error::operation_aborted;
    BOOST_LOG_SEV(GetLog(), Aborted ? Logger::INFO : Logger::ERROR)
        << "Stream::CDeviceDataSynchronizer::OnError"
        << " " << Error.message() << " (" << Error.value() << ")";
    // CSynchronizer::Stop ends the ticking with operation_aborted, so a requested stop reaches
    // this method too and must not be reported as an error.
    if (!Aborted)
        m_SynchronizerInterface->ReportError(DataSynchronizerError);
}
}  // namespace Stream
