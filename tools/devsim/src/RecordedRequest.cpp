/*
 * Reads headers and the method name out of a recorded request, ignoring case in header names; the
 * first matching header wins.
 */
#include "devsim/RecordedRequest.h"

#include <boost/algorithm/string/predicate.hpp>

namespace devsim
{
std::string RecordedRequest::Header(const std::string& name) const
{
    for (const auto& header : Headers)
        if (boost::iequals(header.first, name))
            return header.second;
    return "";
}

std::string RecordedRequest::RpcMethod() const
{
    // The object test comes first because looking up a key in a JSON array or string is an error.
    if (!Json.isObject() || !Json["method"].isString())
        return "";
    return Json["method"].asString();
}
}  // namespace devsim
