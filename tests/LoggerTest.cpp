#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <boost/lexical_cast.hpp>

#include "base/Logger.h"

namespace
{
struct ParseCase
{
    const char* Text;
    bool Valid;
    Logger::severity_level Level;
};

// The settings reader converts filter arguments with boost::lexical_cast, as here.
const ParseCase kParseCases[] = {
    {"0", true, Logger::TRACE},  {"1", true, Logger::DEBUG},         {"2", true, Logger::INFO},
    {"3", true, Logger::WARN},   {"4", true, Logger::ERROR},         {"9", true, Logger::INFO},
    {"-1", true, Logger::INFO},  {"4294967296", true, Logger::INFO}, {"INFO", false, Logger::INFO},
    {" 3", false, Logger::INFO}, {"3 ", false, Logger::INFO},        {"3x", false, Logger::INFO},
    {"", false, Logger::INFO},
};
}  // namespace

TEST(LoggerTest, SeverityPrintsNamesAndOtherValuesAsNumbers)
{
    const char* const kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
    for (int Value = 0; Value < 5; ++Value)
    {
        std::ostringstream Out;
        Out << static_cast<Logger::severity_level>(Value);
        EXPECT_EQ(Out.str(), kNames[Value]);
    }
    std::ostringstream Other;
    Other << static_cast<Logger::severity_level>(7) << ' ' << static_cast<Logger::severity_level>(-2);
    EXPECT_EQ(Other.str(), "7 -2");
}

TEST(LoggerTest, SeverityReadsNumbersOnly)
{
    for (const ParseCase& Case : kParseCases)
    {
        SCOPED_TRACE(Case.Text);
        if (Case.Valid)
            EXPECT_EQ(boost::lexical_cast<Logger::severity_level>(std::string(Case.Text)), Case.Level);
        else
            EXPECT_THROW(boost::lexical_cast<Logger::severity_level>(std::string(Case.Text)), boost::bad_lexical_cast);
    }
}
