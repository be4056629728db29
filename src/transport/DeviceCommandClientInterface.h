#pragma once

#include <json/value.h>

namespace Stream
{
// Receiver of a command client's events (the device).
class CDeviceCommandClientInterface
{
public:
    virtual ~CDeviceCommandClientInterface() = default;

    virtual int GetId() = 0;
    virtual void OnCommandConnect() = 0;
    virtual void OnCommandClosed() = 0;
    virtual void OnCommandResponse(const Json::Value& Response) = 0;
    virtual void OnCommandEof() = 0;
    // The connection could not be made or failed otherwise than by a close or end of stream.
    virtual void OnCommandFailed() {}
};
}  // namespace Stream
