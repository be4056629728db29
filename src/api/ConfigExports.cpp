// Saving and loading the configuration file.

#include "api/ConfigFile.h"
#include "api/ExportFrame.h"
#include "qel_stream.h"

using namespace Stream::Export;

extern "C" {

// Both return 0 whatever the file holds; a null path changes nothing.
QEL_STREAM_API int QEL_Stream_Save(const char* ConfigFile)
{
    return Export(__func__, NoExitRecord, In("ConfigFile", ConfigFile), [&] {
        if (ConfigFile == nullptr)
            return kBadArgument;
        Stream::CConfigFile(ConfigFile).Save();
        return 0;
    });
}

QEL_STREAM_API int QEL_Stream_Load(const char* ConfigFile)
{
    return Export(__func__, NoExitRecord, In("ConfigFile", ConfigFile), [&] {
        if (ConfigFile == nullptr)
            return kBadArgument;
        Stream::CConfigFile(ConfigFile).Load();
        return 0;
    });
}

}  // extern "C"
