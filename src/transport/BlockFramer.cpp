#include "transport/BlockFramer.h"

#include <string>

namespace Stream
{
namespace
{
class CFramingCategory : public boost::system::error_category
{
public:
    const char* name() const noexcept override { return "qelstream.framing"; }
    std::string message(int) const override { return "Signal data block too big"; }
};

const CFramingCategory& FramingCategory()
{
    static const CFramingCategory Category;
    return Category;
}
}  // namespace

boost::system::error_code CBlockFramer::BlockTooBigError()
{
    return boost::system::error_code(1, FramingCategory());
}

bool CBlockFramer::IsBlockTooBig(const boost::system::error_code& Error)
{
    return Error == BlockTooBigError();
}
}  // namespace Stream
