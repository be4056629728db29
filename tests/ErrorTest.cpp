/*
 * Checks that an internal error number is turned into the right text and the right return code.
 * One table feeds one loop, and each row goes through both GetErrorText and MapErrorCode, so a
 * changed or new code needs its row changed with it.
 */
#include <gtest/gtest.h>

#include "base/Error.h"

namespace
{
struct ErrorCase
{
    int Code;
    const char* Text;
    int ReturnCode;
};

// The rows run without a gap from -1 to 34, so both edges of the range 0 to 32 are crossed, and
// the int limits follow. A number without a text of its own expects "Unknown internal error" and,
// with one exception, -1. Code 15 has that fallback text but return code 11, so the return code
// can't be derived from the text.
const ErrorCase kCases[] = {
    {-1, "Unknown internal error", -1},
    {0, "Ok", 0},
    {1, "Unknown internal error", -1},
    {2, "Unknown internal error", -1},
    {3, "Device not found", -1},
    {4, "Device already existing", -1},
    {5, "Signal not found", -1},
    {6, "Signal already existing", -1},
    {7, "Signal data object not available", -100},
    {8, "Signal data not available", -101},
    {9, "Signal data block too big", -102},
    {10, "Signal data buffer overrun", -103},
    {11, "Wrong configuration", -1},
    {12, "Wrong state", -1},
    {13, "Exception while connecting device", 1},
    {14, "Exception while initializing device", 2},
    {15, "Unknown internal error", 11},
    {16, "Exception while initializing measurement", 3},
    {17, "Exception while start measurement", 4},
    {18, "Exception while provide measurement data", 5},
    {19, "Exception while provide discarded measurement data", 6},
    {20, "Exception while stop measurement", 7},
    {21, "Exception while exit measurement", 8},
    {22, "Timeout waiting until device or signals ready", 9},
    {23, "Stream alive watchdog time expired", 10},
    {24, "Error in CDeviceDataSynchronizer asynchronous execution", 101},
    {25, "Error in CDeviceDataClient asynchronous execution", 102},
    {26, "Error in CDeviceCommandClient asynchronous execution", 103},
    {27, "Exception in device data worker thread (data synchronizer / data client)", 201},
    {28, "Exception in device worker thread (command client)", 202},
    {29, "Command pending (sending request / waiting for response)", -6},
    {30, "Command deadline exceeded", -7},
    {31, "Command error during execution of remote procedure call", -8},
    {32, "Command does not exist / is not available", -9},
    {33, "Unknown internal error", -1},
    {34, "Unknown internal error", -1},
    {-2147483647 - 1, "Unknown internal error", -1},
    {2147483647, "Unknown internal error", -1},
};
}  // namespace

TEST(ErrorTable, EveryCodeHasItsTextAndReturnCode)
{
    for (const ErrorCase& Case : kCases)
    {
        // Adds the code to a failure message, which would otherwise not say which row failed.
        SCOPED_TRACE(Case.Code);
        EXPECT_EQ(Stream::GetErrorText(Case.Code), Case.Text);
        EXPECT_EQ(MapErrorCode(Case.Code), Case.ReturnCode);
    }
}
