#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qel_stream.h"

namespace Stream
{
// One named TCP service of a device.
struct CommunicationService
{
    std::string Name;
    std::uint16_t Port = 0;
};

// Table of a device's named services; built once, then only read.
class CCommunicationServices
{
public:
    // The built-in table: "daqStream" 7411, "http" 80.
    CCommunicationServices();
    // The host's records in their order; no records gives the built-in table.
    CCommunicationServices(const QEL_Stream_Service* Records, std::size_t Count);
    virtual ~CCommunicationServices() = default;

    CCommunicationServices(const CCommunicationServices&) = default;
    CCommunicationServices& operator=(const CCommunicationServices&) = default;

    // Decimal port of the first service named exactly Name; "" when there is none.
    std::string GetPort(const std::string& Name) const;

private:
    std::vector<CommunicationService> m_Entries;
};
}  // namespace Stream
