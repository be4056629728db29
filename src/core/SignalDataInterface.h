#pragma once

namespace Stream
{
// How a signal data object reaches the device data object that owns it.
class CSignalDataInterface
{
public:
    virtual ~CSignalDataInterface() = default;

    // Id of the device; asked before each ERROR record of the signal data object.
    virtual int GetId() = 0;
};
}  // namespace Stream
