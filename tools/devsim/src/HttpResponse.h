#pragma once

#include <string>

namespace devsim
{
// An HTTP/1.1 response as Beast serialises it: Content-Length, or chunked transfer coding.
std::string BuildHttpResponse(unsigned status, const std::string& contentType, const std::string& body, bool chunked,
                              bool keepAlive);
}  // namespace devsim
