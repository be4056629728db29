/*
 * Turns an internal error code into its fixed text and into the return code of an exported
 * function. Both are stateless lookups over the values of EError: the text is indexed by the code,
 * the return code comes from arithmetic on ranges. A new or renumbered code therefore has to be
 * entered in both.
 */
#include "base/Error.h"

namespace
{
const char* const kUnknown = "Unknown internal error";

// The position is the code, so the kUnknown entries at 1, 2, 15 and 33 hold places and cannot be
// dropped.
const char* const kTexts[] = {
    "Ok",
    kUnknown,
    kUnknown,
    "Device not found",
    "Device already existing",
    "Signal not found",
    "Signal already existing",
    "Signal data object not available",
    "Signal data not available",
    "Signal data block too big",
    "Signal data buffer overrun",
    "Wrong configuration",
    "Wrong state",
    "Exception while connecting device",
    "Exception while initializing device",
    kUnknown,
    "Exception while initializing measurement",
    "Exception while start measurement",
    "Exception while provide measurement data",
    "Exception while provide discarded measurement data",
    "Exception while stop measurement",
    "Exception while exit measurement",
    "Timeout waiting until device or signals ready",
    "Stream alive watchdog time expired",
    "Error in CDeviceDataSynchronizer asynchronous execution",
    "Error in CDeviceDataClient asynchronous execution",
    "Error in CDeviceCommandClient asynchronous execution",
    "Exception in device data worker thread (data synchronizer / data client)",
    "Exception in device worker thread (command client)",
    "Command pending (sending request / waiting for response)",
    "Command deadline exceeded",
    "Command error during execution of remote procedure call",
    "Command does not exist / is not available",
    kUnknown,
};
constexpr int kTextCount = static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0]));
}  // namespace

namespace Stream
{
std::string GetErrorText(int Code)
{
    return (Code >= 0 && Code < kTextCount) ? kTexts[Code] : kUnknown;
}
}  // namespace Stream

int MapErrorCode(int Code)
{
    if (Code == 0)
        return 0;
    // Counts downwards: 7 gives -100, 10 gives -103.
    if (Code >= 7 && Code <= 10)
        return -100 - (Code - 7);
    if (Code == 13)
        return 1;
    if (Code == 14)
        return 2;
    if (Code == 15)
        return 11;
    // 16 to 23 become 3 to 10; 15 is tested apart because it gives 11.
    if (Code >= 16 && Code <= 23)
        return Code - 13;
    if (Code >= 24 && Code <= 26)
        return Code + 77;
    if (Code == 27 || Code == 28)
        return Code + 174;
    // 29 gives -6 and 32 gives -9.
    if (Code >= 29 && Code <= 32)
        return 23 - Code;
    // Codes 1 to 6, 11, 12 and 33 end here too.
    return -1;
}
