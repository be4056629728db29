#include "transport/CommunicationServices.h"

#include <cstring>

#include <boost/lexical_cast.hpp>

namespace Stream
{
static_assert(sizeof(QEL_Stream_Service) == 18, "QEL_Stream_Service is 18 packed bytes");

CCommunicationServices::CCommunicationServices() : m_Entries{{"daqStream", 7411}, {"http", 80}}
{
}

CCommunicationServices::CCommunicationServices(const QEL_Stream_Service* Records, std::size_t Count)
    : CCommunicationServices()
{
    if (Records == nullptr || Count == 0)
        return;
    m_Entries.clear();
    for (std::size_t Index = 0; Index < Count; ++Index)
    {
        const QEL_Stream_Service& Record = Records[Index];
        // The name ends at its NUL, and never beyond the field.
        const std::size_t Length = strnlen(Record.Name, sizeof(Record.Name));
        m_Entries.push_back({std::string(Record.Name, Length), Record.Port});
    }
}

std::string CCommunicationServices::GetPort(const std::string& Name) const
{
    for (const CommunicationService& Entry : m_Entries)
    {
        if (Entry.Name == Name)
            return boost::lexical_cast<std::string>(Entry.Port);
    }
    return "";
}
}  // namespace Stream
