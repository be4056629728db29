// Saving and loading the configuration file.

#include "api/ConfigFile.h"
#include "api/ExportFrame.h"
#include "qel_stream.h"

using namespace Stream::Export;

namespace
{
// Both write only their entry record; a null path changes nothing.
template <typename Action>
int WithConfigFile(const char* Function, const char* ConfigFile, Action&& Act)
{
    LogEntry(Function, In("ConfigFile", ConfigFile));
    if (ConfigFile == nullptr)
        return kBadArgument;
    Act(Stream::CConfigFile(ConfigFile));
    return 0;
}
}  // namespace

QEL_STREAM_API int QEL_Stream_Save(const char* ConfigFile)
{
    return Guard("QEL_Stream_Save", -1, [&] {
        return WithConfigFile("QEL_Stream_Save", ConfigFile, [](const Stream::CConfigFile& File) { File.Save(); });
    });
}

QEL_STREAM_API int QEL_Stream_Load(const char* ConfigFile)
{
    return Guard("QEL_Stream_Load", -1, [&] {
        return WithConfigFile("QEL_Stream_Load", ConfigFile, [](const Stream::CConfigFile& File) { File.Load(); });
    });
}
