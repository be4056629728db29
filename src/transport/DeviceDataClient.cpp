/*
 * Passes what the base data client receives on to a device-side interface. Blocks go out by type
 * with the base's signal number, data and size, receive calls are thinned out to a sign of life,
 * and errors are reduced to one of two codes.
 */
#include "transport/DeviceDataClient.h"

namespace Stream
{
CDeviceDataClient::CDeviceDataClient(const std::shared_ptr<CAsyncIo>& AsyncIo,
                                     CDeviceDataClientInterface* ClientInterface)
    : CDataClient(AsyncIo), m_ClientInterface(ClientInterface)
{
}

void CDeviceDataClient::OnConnect()
{
    QEL_LOG_SCOPE();
    CDataClient::OnConnect();
}

void CDeviceDataClient::OnTimer(const boost::posix_time::time_duration&)
{
}

void CDeviceDataClient::OnError(const ErrorCode& Error)
{
    QEL_LOG_SCOPE();
    const bool Aborted = Error == boost::asio::error::operation_aborted;
    BOOST_LOG_SEV(GetLog(), Aborted ? Logger::INFO : Logger::ERROR)
        << "Stream::CDeviceDataClient::OnError"
        << " " << Error.message() << " (" << Error.value() << ")";
    // A cancelled operation is logged as information and ends here; the interface hears of real
    // failures only.
    if (Aborted)
        return;
    m_ClientInterface->ReportError(CBlockFramer::IsBlockTooBig(Error) ? SignalDataBlockTooBig : DataClientError);
}

void CDeviceDataClient::OnReceive()
{
    // Receives 1 to 9 only count; the tenth resets the counter and reports.
    if (++m_ReceiveCount < ReceivesPerAlive)
        return;
    m_ReceiveCount = 0;
    m_ClientInterface->OnAlive();
}

void CDeviceDataClient::OnReceiveBlock()
{
    switch (m_BlockType)
    {
    case MeasurementData:
        m_ClientInterface->ProcessMeasurementData(m_SignalNumber, m_BlockData, m_BlockSize);
        break;
    case MetaInfo:
        m_ClientInterface->ProcessMetaInfo(m_SignalNumber, m_BlockData, m_BlockSize);
        break;
    default:
        break;
    }
}
}  // namespace Stream
