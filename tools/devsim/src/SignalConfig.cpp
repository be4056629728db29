/*
 * Maps the signal enumerations to fixed text; the returned pointers refer to string literals, so
 * callers neither free them nor watch their lifetime.
 */
#include "devsim/SignalConfig.h"

namespace devsim
{
const char* ToText(ValueType type)
{
    switch (type)
    {
    case ValueType::U32:
        return "u32";
    case ValueType::S32:
        return "s32";
    case ValueType::U64:
        return "u64";
    case ValueType::S64:
        return "s64";
    case ValueType::Real32:
        return "real32";
    case ValueType::Real64:
        return "real64";
    case ValueType::CanRaw:
        return "CanRaw";
    }
    // A value without a case gives empty text, never null.
    return "";
}

const char* ToText(Pattern pattern)
{
    switch (pattern)
    {
    case Pattern::V:
        return "V";
    case Pattern::TV:
        return "TV";
    case Pattern::TB:
        return "TB";
    }
    return "";
}

const char* ToText(ByteOrder order)
{
    // Anything but Big reads as "little".
    return order == ByteOrder::Big ? "big" : "little";
}
}  // namespace devsim
