/*
 * Builds a whole HTTP response in memory and returns its serialised bytes.
 */
#include "HttpResponse.h"

#include <sstream>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace devsim
{
std::string BuildHttpResponse(unsigned status, const std::string& contentType, const std::string& body, bool chunked,
                              bool keepAlive)
{
    namespace http = boost::beast::http;
    http::response<http::string_body> response;
    response.version(11);
    response.result(status);
    response.set(http::field::server, "qelstream-devsim");
    response.set(http::field::content_type, contentType);
    // Needs the version set first, since that decides how keep-alive is expressed in the
    // Connection header.
    response.keep_alive(keepAlive);
    response.body() = body;
    // prepare_payload takes Content-Length from the body, so the body must already be in place.
    if (chunked)
        response.chunked(true);
    else
        response.prepare_payload();
    std::ostringstream text;
    text << response;
    return text.str();
}
}  // namespace devsim
