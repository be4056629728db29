/*
 * Tests saving the streaming set-up to a JSON file and loading it back through the exported C
 * calls. The fixture gives each test a scratch directory and calls QEL_Stream_Exit before and
 * after it, because sessions and options live in one process-wide CSystem. Load writes a text to a
 * file and loads it, Saved returns what a save writes now, and most checks compare such texts as
 * parsed JSON. A refused file still makes the load return 0, so those tests compare the saved
 * state before and after and look for an error in the log. Two tables feed the parameterized
 * tests, and the last tests run against a simulated device.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "api/Session.h"
#include "api/System.h"
#include "core/Device.h"
#include "core/Signal.h"
#include "core/SignalData.h"
#include "qel_stream.h"
#include "support/LogCapture.h"
#include "support/LoopbackAddress.h"
#include "support/ParseJson.h"
#include "support/ScratchDirectory.h"
#include "support/SimulatedSession.h"
#include "support/WaitUntil.h"

namespace
{
using qeltest::ParseJson;

// A directory of its own for each test, removed with its files afterwards.
class ConfigFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty path would turn the file names below into paths at the root of the file system,
        // so the test stops here.
        ASSERT_FALSE(m_Dir.empty());
        QEL_Stream_Exit();
    }

    void TearDown() override { QEL_Stream_Exit(); }

    // Makes up the path and records it but creates no file. Recording it raises the count from
    // which Saved and Load form their next names.
    std::string Path(const std::string& Name)
    {
        m_Files.push_back(m_Dir + "/" + Name);
        return m_Files.back();
    }

    std::string Write(const std::string& Name, const std::string& Text)
    {
        const std::string File = Path(Name);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned. Binary mode keeps the bytes as given.
        std::ofstream(File, std::ios::binary) << Text;
        return File;
    }

    static std::string Read(const std::string& File)
    {
        // A file that cannot be opened reads as an empty text, not as a failure.
        std::ifstream In(File, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    }

    // The text QEL_Stream_Save writes now.
    std::string Saved()
    {
        // The count is read before Path adds the new name. The first call in a fresh test writes
        // saved0.json; if a Load follows, it uses load1.json, and the next Saved uses saved2.json.
        // No two calls share a file.
        const std::string File = Path("saved" + std::to_string(m_Files.size()) + ".json");
        EXPECT_EQ(QEL_Stream_Save(File.c_str()), 0);
        return Read(File);
    }

    // Returns the export's own result, which is 0 for a refused file too; a caller that needs to
    // know whether the file was applied has to look at the state or the log.
    int Load(const std::string& Text)
    {
        return QEL_Stream_Load(Write("load" + std::to_string(m_Files.size()) + ".json", Text).c_str());
    }

    // The plain pointer keeps nothing alive, so it must not be used after QEL_Stream_Exit. Null
    // when there is no such session.
    static Stream::CSession* Session(int SesId) { return Stream::CSystem::Instance().FindSession(SesId).get(); }

    // Null when either the session or the device is missing, so a test can assert on one pointer.
    // It is as short-lived as the one from Session.
    static Stream::CDevice* Device(int SesId, int DevId)
    {
        Stream::CSession* Found = Session(SesId);
        return Found == nullptr ? nullptr : Found->FindDevice(DevId).get();
    }

    // Declared before m_Dir, which is initialized from it.
    const qeltest::ScratchDirectory m_Scratch{"qelconfig"};
    const std::string m_Dir = m_Scratch.Path();
    // The files made so far, which name the next one.
    std::vector<std::string> m_Files;
};

// The value at a path like "Sessions/0/Devices/1/Id"; null when a step is missing.
Json::Value At(const Json::Value& Root, const std::string& Where)
{
    // Works on a copy that is replaced by its own child at each step. For "Sessions/0/Id" it goes
    // from the root object to the array, to element 0 and to the value of Id.
    Json::Value Value = Root;
    std::istringstream Steps(Where);
    for (std::string Step; std::getline(Steps, Step, '/');)
    {
        // A step that starts with a digit is an index when the current value is an array and a key
        // when it is an object. An index past the end gives null, which is how a case can expect
        // that a second device does not exist. The cast is needed because isdigit is undefined for
        // negative char values.
        if (Value.isArray() && !Step.empty() && std::isdigit(static_cast<unsigned char>(Step[0])))
            Value = Value.get(static_cast<Json::ArrayIndex>(std::stoul(Step)), Json::Value());
        else if (Value.isObject())
            Value = Value.get(Step, Json::Value());
        else
            return Json::Value();
    }
    return Value;
}

// Keeps the order of the array, so comparing the result also checks how the elements are sorted.
// An element without an Id counts as 0.
std::vector<int> Ids(const Json::Value& Array)
{
    std::vector<int> Result;
    for (const Json::Value& Element : Array)
        Result.push_back(Element["Id"].asInt());
    return Result;
}

TEST_F(ConfigFileTest, SaveRightAfterStartUpWritesTheDefaultRoot)
{
    const std::string Text = Saved();
    // The multiplier is 5 after start-up, while a loaded file that lacks the key sets it to 1, as
    // the conversion table shows.
    EXPECT_EQ(ParseJson(Text), ParseJson(R"({"QelTime": false, "SampleRateGroups": false,
        "SampleRateMultiplicator": 5, "Sessions": [], "SynchronizeAsynchronous": false, "TimestampAdjustment": 0})"));
    // Parsed JSON no longer tells the order of its keys, so the order is checked in the text: each
    // key has to be found before the next one.
    const char* Keys[] = {"\"QelTime\"",  "\"SampleRateGroups\"",        "\"SampleRateMultiplicator\"",
                          "\"Sessions\"", "\"SynchronizeAsynchronous\"", "\"TimestampAdjustment\""};
    for (std::size_t Index = 1; Index < std::size(Keys); ++Index)
        EXPECT_LT(Text.find(Keys[Index - 1]), Text.find(Keys[Index])) << Keys[Index];
    // Pins down the layout as well: three spaces of indentation and a space on both sides of the
    // colon.
    EXPECT_NE(Text.find("\n   \"QelTime\" : false,\n"), std::string::npos) << Text;
    // Calling back() on an empty string is undefined, so the test has to stop here first.
    ASSERT_FALSE(Text.empty());
    EXPECT_EQ(Text.back(), '\n');
}

// Sets values that differ between root, session, device and signal, so that one written on the
// wrong level shows. The first half checks the saved file value by value; the second checks that a
// load after Exit leads to the same file again.
TEST_F(ConfigFileTest, SetUpSurvivesSaveExitAndLoad)
{
    qeltest::CSimulatedSession Sim(qeltest::CSimulatedSession::DefaultConfig(), 1);
    ASSERT_EQ(QEL_Stream_EnableUseDataRateGroups(), 0);
    ASSERT_EQ(QEL_Stream_SetTimestampAdjustment(7), 0);
    ASSERT_EQ(QEL_Stream_EnableSessionLegacyDataRateCalculation(1), 0);
    ASSERT_EQ(QEL_Stream_SetSessionTimestampAdjustment(1, 3), 0);
    // Device 2 is connected before device 1, and its signals are set up as 4, 0, 1. The file must
    // list both by ascending Id, as the checks on Ids below expect.
    ASSERT_TRUE(Sim.ConnectInitialized(2));
    ASSERT_TRUE(Sim.ConnectInitialized(1));
    // Changes device 2 alone. Device 1 keeps the true it has with the session's setting, so the
    // file must show both values.
    ASSERT_EQ(QEL_Stream_SetSessionDeviceLegacyDataRateCalculation(1, 2, false), 0);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceSignal(1, 2, 4, "Connector1.Voltage"), 0);
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(1, 2, 0, "Connector2.Current", 100.0, false), 0);
    // A time channel: its path is empty and its last argument true, and it is saved with
    // RingBuffersType 2. The group signal before it gets 1 and the plain signal 0.
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(1, 2, 1, "", 100.0, true), 0);
    ASSERT_EQ(QEL_Stream_SetSessionDeviceSignalBufferMinDuration(1, 2, 4, 7), 0);
    // Names the group by its rate rather than by a signal Id; the 9 is checked at signal 1, a
    // member of that group.
    ASSERT_EQ(QEL_Stream_SetSessionDeviceGroupBufferMinDuration(1, 2, 100.0, 9), 0);
    // The sum is 0.30000000000000004 as a double, not 0.3, so a file written with too few digits
    // would fail the exact comparison below.
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(1, 1, 5, "Connector1.Voltage", 0.1 + 0.2, false), 0);

    const Json::Value Before = ParseJson(Saved());
    EXPECT_EQ(Before["SampleRateGroups"], true);
    EXPECT_EQ(Before["TimestampAdjustment"], 7);
    EXPECT_EQ(At(Before, "Sessions/0/QelTime"), true);
    EXPECT_EQ(At(Before, "Sessions/0/TimestampAdjustment"), 3);
    EXPECT_EQ(Ids(At(Before, "Sessions/0/Devices")), (std::vector<int>{1, 2}));
    EXPECT_EQ(At(Before, "Sessions/0/Devices/0/QelTime"), true);
    EXPECT_EQ(At(Before, "Sessions/0/Devices/1/QelTime"), false);
    EXPECT_EQ(At(Before, "Sessions/0/Devices/1/IPAddr"), "127.0.0.1");
    EXPECT_EQ(At(Before, "Sessions/0/Devices/1/SampleRateMultiplicator"), 5);
    const Json::Value Signals = At(Before, "Sessions/0/Devices/1/Signals");
    EXPECT_EQ(Ids(Signals), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(Signals[0]["RingBuffersType"], 1);
    EXPECT_EQ(Signals[1]["RingBuffersType"], 2);
    EXPECT_EQ(Signals[2]["RingBuffersType"], 0);
    EXPECT_EQ(Signals[0]["SampleRateFreq"].asDouble(), 100.0);
    EXPECT_EQ(Signals[1]["RingBuffersMinDuration"], 9);
    EXPECT_EQ(Signals[2]["RingBuffersMinDuration"], 7);
    EXPECT_EQ(Signals[2]["Reference"], "Connector1.Voltage");
    EXPECT_EQ(At(Before, "Sessions/0/Devices/0/Signals/0/SampleRateFreq").asDouble(), 0.1 + 0.2);

    const std::string File = Write("setup.json", Saved());
    QEL_Stream_Exit();
    // Without this check the load could prove nothing: it leaves a session that is already there
    // as it is, so a session that outlived Exit would give the same text.
    EXPECT_EQ(ParseJson(Saved())["Sessions"].size(), 0u) << "Exit forgets the set-up";
    ASSERT_EQ(QEL_Stream_Load(File.c_str()), 0);
    EXPECT_EQ(ParseJson(Saved()), Before);
}

// Builds a session, a device and a signal from a file with few keys and checks what the rest of
// their members start with.
TEST_F(ConfigFileTest, LoadedObjectsAreUnconnectedWithTheirDefaults)
{
    // Turned on for the whole system, yet the loaded session and signal must have it off: the
    // value is not passed down to them.
    QEL_Stream_EnableNtpTimestampUsage();
    QEL_Stream_DisableResyncDetection();
    ASSERT_EQ(Load(R"({"Sessions": [{"Id": 2, "Devices": [{"Id": 8, "IPAddr": "10.0.0.8",
        "Signals": [{"Id": 3, "Reference": "A"}]}]}]})"),
              0);
    const Stream::CSession* Loaded = Session(2);
    ASSERT_NE(Loaded, nullptr);
    EXPECT_FALSE(Loaded->Options.Get().NtpTimestampUsage);
    EXPECT_FALSE(Loaded->Options.Get().AllowResync);
    EXPECT_TRUE(Stream::CSystem::Instance().Options.Get().NtpTimestampUsage) << "not in the file, kept";
    Stream::CDevice* Loaded8 = Device(2, 8);
    ASSERT_NE(Loaded8, nullptr);
    EXPECT_EQ(Loaded8->GetState(), Stream::Idle);
    EXPECT_EQ(Loaded8->GetDataObject(), nullptr);
    EXPECT_EQ(Loaded8->GetIPAddr(), "10.0.0.8");
    // The longest duration the type can hold, for both time-outs, as the file names neither.
    EXPECT_EQ(Loaded8->GetConnectTimeout(), Stream::CDevice::Timeout::max());
    EXPECT_EQ(Loaded8->GetStartTimeout(), Stream::CDevice::Timeout::max());
    // The device has this port before any connection; SimulatorOnBuiltInPort relies on it.
    EXPECT_EQ(Loaded8->GetServices().GetPort("daqStream"), "7411");
    const std::shared_ptr<Stream::CSignal> Signal = Loaded8->GetSignal(3);
    ASSERT_NE(Signal, nullptr);
    EXPECT_FALSE(Signal->NtpTimestampUsage);
    EXPECT_FALSE(Signal->AllowResync);
    EXPECT_EQ(Signal->Reference, "A");
}

// One row: the file to load, the place to look at in the file saved afterwards, and the value
// expected there.
struct ConversionCase
{
    const char* Behaviour;
    const char* File;
    const char* Where;
    // JSON text, parsed in the same way as the saved file. The kind of number counts too: "50.0"
    // expects a real, so a rate saved as 50 would not match.
    const char* Expected;
};

// Adds the table's row to the fixture, so these tests have Load and Saved as well.
class ConfigConversionTest : public ConfigFileTest, public ::testing::WithParamInterface<ConversionCase>
{
};

// One device with one signal, Field set on the level named by Where.
const ConversionCase kConversions[] = {
    {"RealIdIsCutTowardZero", R"({"Sessions":[{"Devices":[{"Signals":[{"Id":3.9}]}]}]})",
     "Sessions/0/Devices/0/Signals/0/Id", "3"},
    {"ZeroIsFalse", R"({"Sessions":[{"Devices":[{"Signals":[{"QelTime":0}]}]}]})",
     "Sessions/0/Devices/0/Signals/0/QelTime", "false"},
    {"WholeRateIsReal", R"({"Sessions":[{"Devices":[{"Signals":[{"SampleRateFreq":50}]}]}]})",
     "Sessions/0/Devices/0/Signals/0/SampleRateFreq", "50.0"},
    {"NullAddressIsEmpty", R"({"Sessions":[{"Devices":[{"IPAddr":null}]}]})", "Sessions/0/Devices/0/IPAddr", R"("")"},
    {"NumberAddressIsItsText", R"({"Sessions":[{"Devices":[{"IPAddr":12}]}]})", "Sessions/0/Devices/0/IPAddr",
     R"("12")"},
    {"BoolPathIsItsWord", R"({"Sessions":[{"Devices":[{"Signals":[{"Reference":true}]}]}]})",
     "Sessions/0/Devices/0/Signals/0/Reference", R"("true")"},
    {"BoolAdjustmentIsOne", R"({"TimestampAdjustment":true})", "TimestampAdjustment", "1"},
    {"RealDurationIsCut", R"({"Sessions":[{"Devices":[{"Signals":[{"RingBuffersMinDuration":2.9}]}]}]})",
     "Sessions/0/Devices/0/Signals/0/RingBuffersMinDuration", "2"},
    {"AbsentRootMultiplierIsOne", R"({})", "SampleRateMultiplicator", "1"},
    {"AbsentSessionMultiplierIsOne", R"({"Sessions":[{}]})", "Sessions/0/SampleRateMultiplicator", "1"},
    {"AbsentDeviceMultiplierIsOne", R"({"Sessions":[{"Devices":[{}]}]})",
     "Sessions/0/Devices/0/SampleRateMultiplicator", "1"},
    {"AbsentSignalMultiplierIsOne", R"({"Sessions":[{"Devices":[{"Signals":[{}]}]}]})",
     "Sessions/0/Devices/0/Signals/0/SampleRateMultiplicator", "1"},
    {"NullMultiplierIsZero", R"({"SampleRateMultiplicator":null})", "SampleRateMultiplicator", "0"},
    {"LargestMultiplierIsKept", R"({"Sessions":[{"Devices":[{"SampleRateMultiplicator":4294967295}]}]})",
     "Sessions/0/Devices/0/SampleRateMultiplicator", "4294967295"},
    {"NullRootIsAllDefaults", "null", "SampleRateMultiplicator", "1"},
    {"NullSessionIsAllDefaults", R"({"Sessions":[null]})", "Sessions/0/Id", "0"},
    {"EmptyObjectAsSessionsLoadsNone", R"({"Sessions":{}})", "Sessions", "[]"},
    {"NumberAsSessionsLoadsNone", R"({"Sessions":7})", "Sessions", "[]"},
    {"TextAsDevicesLoadsNone", R"({"Sessions":[{"Devices":"x"}]})", "Sessions/0/Devices", "[]"},
    {"UnknownKeysAreIgnored", R"({"Foo":[1],"Sessions":[{"Id":4,"Bar":{"x":1}}]})", "Sessions/0/Id", "4"},
    {"FirstSessionOfAnIdWins", R"({"Sessions":[{"Id":1,"TimestampAdjustment":1},{"Id":1,"TimestampAdjustment":2}]})",
     "Sessions",
     R"([{"Id":1,"TimestampAdjustment":1,"Devices":[],"QelTime":false,"SampleRateGroups":false,
         "SampleRateMultiplicator":1,"SynchronizeAsynchronous":false}])"},
    {"FirstDeviceOfAnIdWins", R"({"Sessions":[{"Devices":[{"Id":1,"IPAddr":"a"},{"Id":1,"IPAddr":"b"}]}]})",
     "Sessions/0/Devices/1", "null"},
    {"FirstSignalOfAnIdWins",
     R"({"Sessions":[{"Devices":[{"Signals":[{"Id":1,"Reference":"a"},{"Id":1,"Reference":"b"}]}]}]})",
     "Sessions/0/Devices/0/Signals", R"([{"Id":1,"Reference":"a","QelTime":false,"RingBuffersMinDuration":0,
         "RingBuffersType":0,"SampleRateFreq":0.0,"SampleRateMultiplicator":1}])"},
    {"CommentsAreAllowed", "// set-up\n{\"Sessions\":[{\"Id\":6 /* six */}]}", "Sessions/0/Id", "6"},
};

// Sees the conversion through a save, so it covers both directions. With Id 3.9 the load cuts to 3
// and the save writes 3. An absent multiplier becomes 1 but one given as null becomes 0, and for
// the root the 1 replaces the 5 from start-up: an empty object is still a file that sets values.
TEST_P(ConfigConversionTest, LoadConvertsAsTheTableSays)
{
    ASSERT_EQ(Load(GetParam().File), 0);
    EXPECT_EQ(At(ParseJson(Saved()), GetParam().Where), ParseJson(GetParam().Expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigConversionTest, ::testing::ValuesIn(kConversions),
                         [](const auto& Info) { return std::string(Info.param.Behaviour); });

// A load does not merge into a session that exists. Session 3 keeps its adjustment of 11 and does
// not get device 1 from the file, while session 4 of the same file is created.
TEST_F(ConfigFileTest, SessionPresentAlreadyStaysAsItIs)
{
    ASSERT_EQ(QEL_Stream_InitSession(3), 0);
    ASSERT_EQ(QEL_Stream_SetSessionTimestampAdjustment(3, 11), 0);
    ASSERT_EQ(Load(R"({"Sessions":[{"Id":3,"Devices":[{"Id":1}]},{"Id":4}]})"), 0);
    EXPECT_EQ(Session(3)->Options.Get().TimestampAdjustment, 11u);
    EXPECT_EQ(Session(3)->GetDeviceCount(), 0u);
    EXPECT_NE(Session(4), nullptr);
}

// Every bad file holds a good session 9 and global options first, so a load that applied
// anything before it failed would show.
std::string WithGoodStart(const std::string& Rest)
{
    // Rest becomes the second session, and the closing brackets are added after it. For Rest "5"
    // the list reads [{"Id":9},5].
    return R"({"SampleRateGroups":false,"TimestampAdjustment":5,"Sessions":[{"Id":9},)" + Rest + "]}";
}

struct BadFile
{
    const char* Behaviour;
    // Owns its text, unlike the table above, because most rows are put together at start-up from
    // temporary strings.
    std::string Text;
};

class ConfigBadFileTest : public ConfigFileTest, public ::testing::WithParamInterface<BadFile>
{
};

// For a Depth of 2 this gives "[[]]": valid JSON, so what the reader refuses at 5000 is the depth
// and not the syntax.
std::string Nested(int Depth)
{
    return std::string(Depth, '[') + std::string(Depth, ']');
}

// Numbers are set just past their limits where one exists: 2147483648 is one more than an int
// holds, and 4294967296 one more than the largest multiplier, which the conversion table shows
// being kept. An empty object in place of a list loads as no elements there, while one with
// members is refused here.
const BadFile kBadFiles[] = {
    {"Unparseable", WithGoodStart(R"({"Id":10)")},
    {"Empty", ""},
    {"NestedPastTheReaderLimit", WithGoodStart(R"({"Id":10,"Devices":)" + Nested(5000) + "}")},
    {"RootArray", R"([{"Sessions":[{"Id":9}]}])"},
    {"RootNumber", "7"},
    {"RootText", R"("x")"},
    {"SessionNumber", WithGoodStart("5")},
    {"SessionArray", WithGoodStart("[]")},
    {"DeviceText", WithGoodStart(R"({"Id":10,"Devices":["x"]})")},
    {"SignalBool", WithGoodStart(R"({"Id":10,"Devices":[{"Signals":[true]}]})")},
    {"SessionsNonEmptyObject", R"({"TimestampAdjustment":5,"Sessions":{"a":{"Id":9}}})"},
    {"DevicesNonEmptyObject", WithGoodStart(R"({"Id":10,"Devices":{"a":{}}})")},
    {"SignalsNonEmptyObject", WithGoodStart(R"({"Id":10,"Devices":[{"Signals":{"a":1}}]})")},
    {"IdDigitsText", WithGoodStart(R"({"Id":10,"Devices":[{"Signals":[{"Id":"7"}]}]})")},
    {"IdBeyondInt", WithGoodStart(R"({"Id":2147483648})")},
    {"MultiplierNegative", WithGoodStart(R"({"Id":10,"SampleRateMultiplicator":-1})")},
    {"MultiplierBeyond32Bits", WithGoodStart(R"({"Id":10,"Devices":[{"SampleRateMultiplicator":4294967296}]})")},
    {"DurationBeyond32Bits", WithGoodStart(R"({"Id":10,"Devices":[{"Signals":[{"RingBuffersMinDuration":1e20}]}]})")},
    {"FlagText", WithGoodStart(R"({"Id":10,"QelTime":"true"})")},
    {"AddressArray", WithGoodStart(R"({"Id":10,"Devices":[{"IPAddr":[]}]})")},
    {"RateText", WithGoodStart(R"({"Id":10,"Devices":[{"Signals":[{"SampleRateFreq":"50"}]}]})")},
    {"RingBuffersTypeThree", WithGoodStart(R"({"Id":10,"Devices":[{"Signals":[{"RingBuffersType":3}]}]})")},
    {"GlobalOptionBadAfterSessions", R"({"Sessions":[{"Id":9}],"TimestampAdjustment":"5"})"},
};

TEST_P(ConfigBadFileTest, BadFileChangesNothingAndIsLogged)
{
    ASSERT_EQ(QEL_Stream_InitSession(1), 0);
    // Makes the groups flag true, the opposite of what the good start of a bad file sets. Together
    // with the adjustment of 5 and session 9, a partly applied file would change the saved text in
    // three places.
    ASSERT_EQ(QEL_Stream_EnableUseDataRateGroups(), 0);
    const std::string Before = Saved();
    // Created after the set-up, so that an error logged there cannot pass for the one the load
    // owes.
    qeltest::CLogCapture Log;
    EXPECT_EQ(Load(GetParam().Text), 0);
    EXPECT_EQ(Saved(), Before);
    bool Logged = false;
    for (const auto& Record : Log.Records())
        Logged = Logged || Record.Severity == Logger::ERROR;
    EXPECT_TRUE(Logged);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigBadFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& Info) { return std::string(Info.param.Behaviour); });

// Tries two kinds of path that cannot be read, a missing file and a directory. Both calls return 0
// and leave the state as it was.
TEST_F(ConfigFileTest, FileThatCannotBeOpenedChangesNothing)
{
    ASSERT_EQ(QEL_Stream_InitSession(1), 0);
    const std::string Before = Saved();
    qeltest::CLogCapture Log;
    EXPECT_EQ(QEL_Stream_Load((m_Dir + "/absent.json").c_str()), 0);
    // The number of errors after the first load. The second has to raise it further, which shows
    // that the directory was reported on its own account.
    const std::size_t Absent = Log.Messages(Logger::ERROR).size();
    EXPECT_EQ(QEL_Stream_Load(m_Dir.c_str()), 0) << "a directory";
    EXPECT_EQ(Saved(), Before);
    EXPECT_GT(Absent, 0u);
    EXPECT_GT(Log.Messages(Logger::ERROR).size(), Absent);
}

TEST_F(ConfigFileTest, BothExportsWriteOnlyTheirEntryRecord)
{
    const std::string File = Path("records.json");
    qeltest::CLogCapture Log;
    ASSERT_EQ(QEL_Stream_Save(File.c_str()), 0);
    ASSERT_EQ(QEL_Stream_Load(File.c_str()), 0);
    std::vector<std::string> Records;
    for (const std::string& Message : Log.Messages(Logger::TRACE))
        if (Message.rfind("QEL_Stream_", 0) == 0)
            Records.push_back(Message);
    EXPECT_EQ(Records, (std::vector<std::string>{"QEL_Stream_Save called... (ConfigFile: " + File + ")",
                                                 "QEL_Stream_Load called... (ConfigFile: " + File + ")"}));
}

// The directory does not exist, so no file can be created there. The caller still gets 0, and the
// log has exactly one error.
TEST_F(ConfigFileTest, SaveThatCannotWriteReturnsZero)
{
    qeltest::CLogCapture Log;
    EXPECT_EQ(QEL_Stream_Save((m_Dir + "/no/such/dir.json").c_str()), 0);
    EXPECT_EQ(Log.Messages(Logger::ERROR).size(), 1u);
}

// The names in Dir, without "." and "..".
std::vector<std::string> Entries(const std::string& Dir)
{
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir))
        Names.push_back(Entry.path().filename().string());
    // A directory iterator gives no particular order, so the names are sorted to be compared with
    // a fixed list.
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Files written by this process end at Bytes while it lives; a write past them fails with EFBIG
// instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    // The signal is ignored in the initializer, before the body sets the limit, so there is no
    // moment in which a long write could end the process. The previous handler is kept for the
    // destructor.
    explicit FileSizeLimit(rlim_t Bytes) : m_Signal(signal(SIGXFSZ, SIG_IGN))
    {
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &m_Old), 0);
        rlimit Limited = m_Old;
        // Lowers the soft limit and leaves the hard one alone; a process without privileges could
        // not raise a lowered hard limit again.
        Limited.rlim_cur = Bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &Limited), 0);
    }
    ~FileSizeLimit()
    {
        // The reverse of the constructor: the limit goes first, and the signal gets its old
        // handler back once writes can no longer run into it.
        setrlimit(RLIMIT_FSIZE, &m_Old);
        signal(SIGXFSZ, m_Signal);
    }
    // The limit and the handler belong to the whole process, so a single object has to be in
    // charge of restoring them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_Old{};
    void (*m_Signal)(int);
};

// Saves a small set-up, then lets the save of a much larger one over the same file fail partway.
// The file must still hold the small one. Saved is not used here, as its file would stay in the
// directory and upset the list of entries.
TEST_F(ConfigFileTest, SaveThatFailsMidwayLeavesTheOldFileWhole)
{
    ASSERT_EQ(QEL_Stream_InitSession(1), 0);
    const std::string File = Path("whole.json");
    ASSERT_EQ(QEL_Stream_Save(File.c_str()), 0);
    const std::string Before = Read(File);
    constexpr rlim_t kLimit = 4096;
    // The first save has to fit below the limit; it is the later growth that must go past it.
    ASSERT_LT(Before.size(), kLimit);
    // Adds sessions 2 to 99, which makes 99 with session 1.
    for (int SesId = 2; SesId < 100; ++SesId)
        ASSERT_EQ(QEL_Stream_InitSession(SesId), 0);
    qeltest::CLogCapture Log;
    {
        // Lives for this block alone, so the checks below and the last save run without the limit.
        const FileSizeLimit Limit(kLimit);
        EXPECT_EQ(QEL_Stream_Save(File.c_str()), 0);
    }
    EXPECT_EQ(Log.Messages(Logger::ERROR),
              std::vector<std::string>{"Stream::CConfigFile: ConfigFile: " + File + " cannot be written"});
    EXPECT_EQ(Read(File), Before);
    EXPECT_EQ(Entries(m_Dir), std::vector<std::string>{"whole.json"}) << "nothing else is left beside it";
    // Without the limit the whole set-up is written.
    ASSERT_EQ(QEL_Stream_Save(File.c_str()), 0);
    // Shows that the failed save really had more to write than the limit let through.
    EXPECT_GT(Read(File).size(), kLimit);
    EXPECT_EQ(ParseJson(Read(File))["Sessions"].size(), 99u);
}

// Covers a file that exists and one that does not under the same umask, so their modes can be told
// apart.
TEST_F(ConfigFileTest, SaveKeepsTheModeOfTheFileItReplacesAndGivesNewFilesTheUsualOne)
{
    const std::string Old = Write("old.json", "{}");
    // A mode that no new file gets under the umask below, so finding it after the save means it
    // was carried over.
    ASSERT_EQ(chmod(Old.c_str(), 0604), 0);
    const std::string New = Path("new.json");
    // A new file asks for 0666, and the mask 027 takes away group write and all rights of others,
    // which leaves 0640. The umask belongs to the process and is put back before any assertion can
    // leave the test.
    const mode_t Mask = umask(027);
    EXPECT_EQ(QEL_Stream_Save(Old.c_str()), 0);
    EXPECT_EQ(QEL_Stream_Save(New.c_str()), 0);
    umask(Mask);
    struct stat Status = {};
    ASSERT_EQ(stat(Old.c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & 07777, 0604u);
    ASSERT_EQ(stat(New.c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & 07777, 0640u);
    EXPECT_EQ(Read(Old), Read(New));
    EXPECT_EQ(Entries(m_Dir), (std::vector<std::string>{"new.json", "old.json"}));
}

// The link has to remain a link and its target has to receive the new content.
TEST_F(ConfigFileTest, SaveThroughASymbolicLinkReplacesTheFileItLeadsTo)
{
    ASSERT_EQ(mkdir((m_Dir + "/real").c_str(), 0700), 0);
    const std::string Target = Write("real/target.json", "{}");
    const std::string Link = Path("link.json");
    // A relative target is resolved from the directory of the link, not from the working directory
    // of the process.
    ASSERT_EQ(symlink("real/target.json", Link.c_str()), 0);
    ASSERT_EQ(QEL_Stream_InitSession(3), 0);
    EXPECT_EQ(QEL_Stream_Save(Link.c_str()), 0);
    struct stat Status = {};
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(lstat(Link.c_str(), &Status), 0);
    EXPECT_TRUE(S_ISLNK(Status.st_mode));
    EXPECT_EQ(ParseJson(Read(Target))["Sessions"][0]["Id"], 3);
    EXPECT_EQ(Entries(m_Dir + "/real"), std::vector<std::string>{"target.json"});
}

// A null path is the one failure here that the caller can see: both calls return -1, where a file
// that cannot be read or written gives 0.
TEST_F(ConfigFileTest, NullPathChangesNothing)
{
    ASSERT_EQ(QEL_Stream_InitSession(1), 0);
    const std::string Before = Saved();
    EXPECT_EQ(QEL_Stream_Save(nullptr), -1);
    EXPECT_EQ(QEL_Stream_Load(nullptr), -1);
    EXPECT_EQ(Saved(), Before);
}

// Loads, saves and loads again a path and an address that are not valid UTF-8, plus a rate that
// needs its full precision, and compares them bit for bit.
TEST_F(ConfigFileTest, TextsAndRealsReadBackExactly)
{
    // Split into two literals because b is a hex digit: in one literal the escape would go on and
    // read \xB0b.
    const std::string SigPath = "a\xB0"
                                "b";
    const std::string Address = "h\xC3";
    std::ostringstream Text;
    // 17 significant digits are enough for any double to be read back to the same value.
    Text.precision(17);
    Text << R"({"Sessions":[{"Id":1,"Devices":[{"Id":1,"IPAddr":")" << Address << R"(",)"
         << R"("Signals":[{"Id":0,"Reference":")" << SigPath << R"(","SampleRateFreq":)" << 0.1 + 0.2 << "}]}]}]}";
    ASSERT_EQ(Load(Text.str()), 0);
    const std::string File = Path("conf\xB0\xFF.json");
    ASSERT_EQ(QEL_Stream_Save(File.c_str()), 0);
    const std::string Written = Read(File);
    // Searches the raw text, because parsing would hide whether the bytes were written as they are
    // or as escapes.
    EXPECT_NE(Written.find("\"" + SigPath + "\""), std::string::npos) << "bytes written as they are: " << Written;
    QEL_Stream_Exit();
    ASSERT_EQ(QEL_Stream_Load(File.c_str()), 0);
    const Stream::CDevice* Loaded = Device(1, 1);
    ASSERT_NE(Loaded, nullptr);
    EXPECT_EQ(Loaded->GetIPAddr(), Address);
    const std::shared_ptr<Stream::CSignal> Signal = Loaded->GetSignal(0);
    ASSERT_NE(Signal, nullptr);
    EXPECT_EQ(Signal->Reference, SigPath);
    EXPECT_EQ(Signal->SampleRateFreq, 0.1 + 0.2);
}

// Negative Ids mark internal signals. The first half loads a file with two of them between
// ordinary ones; the second puts one into the device directly, since a load would not, and saves.
TEST_F(ConfigFileTest, InternalSignalsAreNeitherSavedNorLoaded)
{
    qeltest::CLogCapture Log;
    ASSERT_EQ(Load(R"({"Sessions":[{"Id":1,"Devices":[{"Id":1,"Signals":[{"Id":-1,"RingBuffersType":2},
        {"Id":0},{"Id":-2},{"Id":1}]}]}]})"),
              0);
    Stream::CDevice* Loaded = Device(1, 1);
    ASSERT_NE(Loaded, nullptr);
    EXPECT_FALSE(Loaded->HasSignal(-1));
    EXPECT_FALSE(Loaded->HasSignal(-2));
    EXPECT_TRUE(Loaded->HasSignal(0));
    EXPECT_TRUE(Loaded->HasSignal(1));
    std::size_t Warnings = 0;
    for (const std::string& Message : Log.Messages(Logger::WARN))
        Warnings += Message.find("internal signal id") != std::string::npos;
    EXPECT_EQ(Warnings, 2u);

    auto Internal = std::make_unique<Stream::CSignal>();
    Internal->Id = -1;
    Internal->RingBuffersType = Stream::Timestamps;
    ASSERT_EQ(Loaded->AddSignal(Internal.get()), Stream::Ok);
    // The device owns the signal once AddSignal has returned Ok, so the pointer lets go here. Had
    // it failed, the assertion above would leave the test and the signal would still be deleted.
    Internal.release();
    EXPECT_EQ(Ids(At(ParseJson(Saved()), "Sessions/0/Devices/0/Signals")), (std::vector<int>{0, 1}));
}

// JSON has no way to write infinity or NaN. The save puts null in their place with one warning for
// each signal, and a load reads that null as a rate of 0.
TEST_F(ConfigFileTest, RateThatIsNotFiniteIsSavedAsNull)
{
    ASSERT_EQ(Load(R"({"Sessions":[{"Id":1,"Devices":[{"Id":1}]}]})"), 0);
    const double Rates[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (int Id = 0; Id < 3; ++Id)
    {
        auto Signal = std::make_unique<Stream::CSignal>();
        Signal->Id = Id;
        // The Id doubles as the index into Rates: 0 and 1 are the infinities, 2 is NaN.
        Signal->SampleRateFreq = Rates[Id];
        ASSERT_EQ(Device(1, 1)->AddSignal(Signal.get()), Stream::Ok);
        Signal.release();
    }
    // Created before the one save this test makes, so the three warnings are those of its three
    // signals.
    qeltest::CLogCapture Log;
    const std::string File = Write("rates.json", Saved());
    EXPECT_EQ(Log.Messages(Logger::WARN).size(), 3u);
    EXPECT_TRUE(At(ParseJson(Read(File)), "Sessions/0/Devices/0/Signals/0/SampleRateFreq").isNull());
    QEL_Stream_Exit();
    ASSERT_EQ(QEL_Stream_Load(File.c_str()), 0);
    for (int Id = 0; Id < 3; ++Id)
    {
        ASSERT_NE(Device(1, 1), nullptr);
        const std::shared_ptr<Stream::CSignal> Signal = Device(1, 1)->GetSignal(Id);
        ASSERT_NE(Signal, nullptr) << Id;
        EXPECT_EQ(Signal->SampleRateFreq, 0.0) << Id;
    }
}

// The product of multiplier and key, (2^32 - 1) * 2^33 = 2^65 - 2^33, would wrap in 64-bit
// arithmetic and give a wrong rate; 0.5 Hz has to come out all the same.
TEST(ConfigMultiplierTest, LargestMultiplierKeepsTheGroupRate)
{
    // 0.5 Hz: a key of 2^33, so 2^32 - 1 whole keys pass 64 bits.
    const std::uint64_t Multiplicator = 4294967295u;
    Stream::CSignalData Data("Slow", nullptr);
    Data.Samples = Multiplicator;
    Data.SampleTick = Stream::NtpTime{Stream::CSignal::RateKey(0.5, Multiplicator, false), 0};
    EXPECT_DOUBLE_EQ(Data.GetSampleRate(), 0.5);
    EXPECT_LT(Stream::CSignal::RateKeyRemainder(0.5, Multiplicator, false), Multiplicator)
        << "M whole keys fall short of M intervals by less than M units";
    EXPECT_EQ(Stream::CSignal::RateKey(1000.0, 0, false), 0u) << "a multiplier of 0 gives no group rate";
}

// Saves without a pause on one thread while the device starts and stops on another, so that saves
// can meet the signal list while it changes.
TEST_F(ConfigFileTest, SaveWhileADeviceStartsAndStops)
{
    qeltest::CSimulatedSession Sim(qeltest::CSimulatedSession::DefaultConfig(), 1);
    ASSERT_TRUE(Sim.ConnectInitialized(1));
    // A group member without a time channel: each start adds an internal signal, each stop removes it.
    ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(1, 1, 0, "Connector1.Voltage", 1000.0, false), 0);
    // Atomic because the saving thread reads it while this one writes it.
    std::atomic<bool> Done{false};
    std::thread Saver([&] {
        const std::string File = m_Dir + "/busy.json";
        while (!Done)
            QEL_Stream_Save(File.c_str());
        unlink(File.c_str());
    });
    for (int Round = 0; Round < 3; ++Round)
    {
        ASSERT_EQ(QEL_Stream_StartSessionDevice(1, 1, 0, 0), 0);
        EXPECT_TRUE(Sim.WaitForState(1, Stream::Providing));
        ASSERT_EQ(QEL_Stream_StopSessionDevice(1, 1), 0);
        EXPECT_TRUE(Sim.WaitForState(1, Stream::Initialized));
        ASSERT_EQ(QEL_Stream_InitSessionDeviceGroupSignal(1, 1, 0, "Connector1.Voltage", 1000.0, false), 0);
    }
    Done = true;
    // The saving thread has to end first, so that the last save runs alone on a device at rest.
    Saver.join();
    EXPECT_EQ(Ids(At(ParseJson(Saved()), "Sessions/0/Devices/0/Signals")), (std::vector<int>{0}));
}

// A simulator on the built-in data port 7411, which loaded devices use, at this process's own
// loopback address (the loaded device names it); a port taken there throws at once, naming it.
std::unique_ptr<devsim::Device> SimulatorOnBuiltInPort(devsim::DeviceConfig Config)
{
    // Config is a copy, so these changes do not reach the caller. A configuration file has no key
    // for the port, which is why the simulator has to come to the device's port.
    Config.Address = qeltest::OwnLoopbackAddress();
    Config.DataPort = 7411;
    return std::make_unique<devsim::Device>(Config);
}

// A loaded device with a grouped 0.5 Hz signal, and its time channel when the multiplier gives
// the group a rate (0 gives none, so no time channel could ever be served).
std::string LoadedDeviceFile(const std::string& Multiplier, bool TimeChannel)
{
    // Puts the text together by hand with the multiplier as digits. Signal 0 is a plain one,
    // signal 1 belongs to the group and signal 2, if wanted, is the group's time channel.
    std::string Signals = R"({"Id":0,"Reference":"Connector1.Voltage"},)"
                          R"({"Id":1,"Reference":"Slow","RingBuffersType":1,"SampleRateFreq":0.5,)"
                          R"("SampleRateMultiplicator":)" +
                          Multiplier + "}";
    if (TimeChannel)
        Signals += R"(,{"Id":2,"RingBuffersType":2,"SampleRateFreq":0.5,"SampleRateMultiplicator":)" + Multiplier + "}";
    return R"({"Sessions":[{"Id":6,"Devices":[{"Id":1,"IPAddr":")" + qeltest::OwnLoopbackAddress() +
           R"(","SampleRateGroups":true,)"
           R"("SampleRateMultiplicator":)" +
           Multiplier + R"(,"Signals":[)" + Signals + "]}]}]}";
}

// Takes devices that exist from a file alone through connect and start to their first values, with
// the multiplier at zero, at one and at its largest.
TEST_F(ConfigFileTest, LoadedDevicesConnectAndStartThroughTheSessionExports)
{
    devsim::DeviceConfig Config = qeltest::CSimulatedSession::DefaultConfig();
    devsim::SignalConfig Slow;
    // Has to match the Reference of signal 1 in the loaded file.
    Slow.Path = "Slow";
    Slow.Rate = 0.5;
    Config.Signals.push_back(Slow);
    Config.Pace = devsim::Pacing::AsFastAsPossible;
    const auto Simulator = SimulatorOnBuiltInPort(Config);
    const struct
    {
        const char* Multiplier;
        bool TimeChannel;
    } Cases[] = {{"0", false}, {"1", true}, {"4294967295", true}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Multiplier);
        ASSERT_EQ(Load(LoadedDeviceFile(Case.Multiplier, Case.TimeChannel)), 0);
        ASSERT_NE(Device(6, 1), nullptr);
        EXPECT_EQ(Device(6, 1)->GetState(), Stream::Idle);
        ASSERT_EQ(QEL_Stream_ConnectSession(6, 10000), 0);
        // Connecting goes on after the call has returned, so the state is polled. This export
        // reports Initialized as 0.
        EXPECT_TRUE(qeltest::WaitUntil([] { return QEL_Stream_GetSessionDeviceState(6, 1) == 0; })) << "Initialized";
        // No start limit: with groups in use the start deadline would end only at Synchronized.
        ASSERT_EQ(QEL_Stream_StartSession(6, 0), 0);
        double Values[16];
        unsigned Read = 0;
        EXPECT_TRUE(qeltest::WaitUntil([&] {
            // Succeeds with no values until some have arrived, so the wait asks for both the
            // result 0 and a count above 0.
            return QEL_Stream_ReadSessionDeviceSignalValues(6, 1, 0, Values, 16, &Read) == 0 && Read > 0;
        })) << "measures";
        const std::int32_t State = Device(6, 1)->GetState();
        EXPECT_TRUE(State == Stream::Running || State == Stream::Providing) << State;
        // The next case loads session 6 again, and a load leaves an existing session as it is;
        // without Exit the next multiplier would not take effect.
        QEL_Stream_Exit();
        // The one simulator serves all three cases, so the old data connection has to be gone
        // before the next device connects.
        ASSERT_TRUE(Simulator->WaitForNoDataConnection());
    }
}
}  // namespace
