/*
 * Checks how the settings file path is derived from the path of the library, and what the platform
 * layer reports about the running process.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Platform.h"

namespace
{
struct IniCase
{
    const char* Library;
    const char* Ini;
};

// A .so suffix goes together with the version after it, but only in the file name and only as a
// whole part, so .so.d and .socket stay; another extension is replaced, and .ini is appended where
// there is none.
const IniCase kIniCases[] = {
    {"/opt/x/libqelstream.so.1.2.0", "/opt/x/libqelstream.ini"},
    {"/opt/x/libqelstream.so", "/opt/x/libqelstream.ini"},
    {"/opt/x.so.d/lib.v2/libqelstream.so.1", "/opt/x.so.d/lib.v2/libqelstream.ini"},
    {"/opt/libqel.socket.so.3", "/opt/libqel.socket.ini"},
    {"/usr/bin/host-program", "/usr/bin/host-program.ini"},
    {"/usr/bin/host.bin", "/usr/bin/host.ini"},
    {"libqelstream.so.1", "libqelstream.ini"},
};
}  // namespace

TEST(PlatformTest, SettingsFileSitsBesideTheLibrary)
{
    for (const IniCase& Case : kIniCases)
        EXPECT_EQ(Platform::IniPathFor(Case.Library), Case.Ini) << Case.Library;
}

TEST(PlatformTest, ProcessFacts)
{
    EXPECT_GE(Platform::ProcessorCount(), 1u);
    EXPECT_EQ(Platform::ExecutableName(), "PlatformTest");
    EXPECT_NE(Platform::LibraryPath().find("PlatformTest"), std::string::npos);
    EXPECT_FALSE(Platform::CurrentThreadId().empty());
}
