#pragma once

#include <cstdint>
#include <cstring>

#include "qel_stream.h"
#include "transport/CommunicationServices.h"

namespace qeltest
{
// A service table whose only record points "daqStream" at DataPort.
inline Stream::CCommunicationServices DataServices(std::uint16_t DataPort)
{
    QEL_Stream_Service Record{};
    std::strcpy(Record.Name, "daqStream");
    Record.Port = DataPort;
    return Stream::CCommunicationServices(&Record, 1);
}
}  // namespace qeltest
