#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace devsim
{
// What a command connection does after a request.
struct CommandAnswer
{
    enum class Action
    {
        Write,    // write `Bytes`
        Nothing,  // stay quiet, keep reading
        Close     // end the connection
    };

    Action Do = Action::Write;
    std::string Bytes;
    std::size_t PieceSize = 0;
    std::chrono::milliseconds PieceDelay{0};
    std::chrono::milliseconds Delay{0};
    bool CloseAfterWrite = false;
};
}  // namespace devsim
