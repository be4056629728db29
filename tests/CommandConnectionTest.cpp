// The rules of a device's command connection without a socket: who holds it, claims deferred
// behind a packet rate, the rate's outcome and hold, repetitions and their back-off.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/Error.h"
#include "core/CommandConnection.h"
#include "core/Device.h"

namespace
{
using Stream::CCommandConnection;
using EPurpose = CCommandConnection::EPurpose;

// The exact text does not matter as long as it differs from "", which is the port recorded when a
// rate connects before SetPort or after Reset, and from Closed.
const std::string Port = "7400";
// Stands for a close among the connects.
const std::string Closed = "close";

// One step of a case, which Apply carries out as one call on the connection. Steps that come in
// pairs, such as Answer and AnswerIgnored, make the same call and differ in the return value they
// expect, so a case says at the step itself whether the call has to take effect.
enum class EStep
{
    SetPort,
    // Stands for a reconnect. It forgets the port, so a rate that connects afterwards records ""
    // until SetPort runs again, and it ends a running rate's hold along with a start deferred
    // behind it.
    Reset,
    ClaimReadyCheck,
    ClaimStart,
    ClaimStop,
    Release,
    // Adds a close and frees the connection when a start holds it. With a rate as owner it adds no
    // close and the owner stays.
    CloseAndRelease,
    ClaimRate,         // must succeed
    ClaimRateRefused,  // must be refused
    // Follows ClaimRate in the cases; the two steps together add one entry to the connects.
    ConnectForRate,
    DropRate,         // must end the rate's hold
    DropRateIgnored,  // must change nothing
    Answer,           // an Ok answer that must count
    AnswerIgnored,    // an Ok answer that must not count
    AwaitRate,        // the wait's time has passed
    // Lets a claim deferred behind the rate go ahead if it fits State. A waiting start connects
    // when State is Initialized; with Error it lapses and the connection has no owner.
    EndRate,
    // Connects again for a start or stop that still fits State. When a start no longer fits, no
    // connect is added, yet the start remains the owner.
    Resend
};

// State may be left out, as in {EStep::SetPort}. Apply hands it to DropRate, EndRate and Resend;
// the other steps ignore it.
struct Step
{
    EStep Action;
    // The device's state for the steps that take one.
    std::int32_t State = Stream::Idle;
};

// The last two members have defaults, so a case without an AwaitRate step ends its initializer at
// Owner.
struct ConnectionCase
{
    const char* Name;
    std::vector<Step> Steps;
    // The ports connected to and the closes, in order.
    std::vector<std::string> Connects;
    // The holder after the last step, None when the connection is free.
    EPurpose Owner;
    // The outcome and hold of the last AwaitRate, when the case has one.
    Stream::EError RateResult = Stream::Ok;
    // True for a plain time-out, where the connection is still the rate's to close; false when
    // DropRate or Reset ended the hold before the wait did.
    bool Held = false;
};

// GoogleTest prints a failed case's parameter through this operator; without it the report would
// show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& Out, const ConnectionCase& Case)
{
    return Out << Case.Name;
}

// Read a case as steps, then the connects they must cause, then the final owner. In
// StopTakesOverFromAStart, ClaimStart records Port and ClaimStop records Port again, which gives
// {Port, Port} and the owner Stop. In CloseOfAStartFreesItsConnectionForARate, the start records
// Port, the close records Closed and the rate records Port once more. A claim made while a rate
// holds the connection records nothing at that step: its Port appears when EndRate or DropRate
// lets it go ahead.
const std::vector<ConnectionCase> kConnectionCases = {
    {"ReadinessCheckTakesAFreeConnection", {{EStep::SetPort}, {EStep::ClaimReadyCheck}}, {Port}, EPurpose::ReadyCheck},
    {"ReadinessCheckNeverDisplacesAnOwner",
     {{EStep::SetPort}, {EStep::ClaimStart}, {EStep::ClaimReadyCheck}},
     {Port},
     EPurpose::Start},
    {"StartAskedAgainOpensNoSecondConnection",
     {{EStep::SetPort}, {EStep::ClaimStart}, {EStep::ClaimStart}},
     {Port},
     EPurpose::Start},
    {"StopTakesOverFromAStart",
     {{EStep::SetPort}, {EStep::ClaimStart}, {EStep::ClaimStop}},
     {Port, Port},
     EPurpose::Stop},
    {"ReleaseFreesTheConnection", {{EStep::SetPort}, {EStep::ClaimStart}, {EStep::Release}}, {Port}, EPurpose::None},
    {"RateIsRefusedWhileAStartHoldsTheConnection",
     {{EStep::SetPort}, {EStep::ClaimStart}, {EStep::ClaimRateRefused}},
     {Port},
     EPurpose::Start},
    {"SecondRateIsRefusedWhileTheFirstRuns",
     {{EStep::SetPort}, {EStep::ClaimRate}, {EStep::ConnectForRate}, {EStep::ClaimRateRefused}},
     {Port},
     EPurpose::Rate},
    {"RateThatHoldsNothingStillRefusesASecondRate",
     {{EStep::ClaimRate}, {EStep::ConnectForRate}, {EStep::DropRate}, {EStep::ClaimRateRefused}},
     {""},
     EPurpose::None},
    {"CloseOfAStartFreesItsConnectionForARate",
     {{EStep::SetPort}, {EStep::ClaimStart}, {EStep::CloseAndRelease}, {EStep::ClaimRate}, {EStep::ConnectForRate}},
     {Port, Closed, Port},
     EPurpose::Rate},
    // A device that fails while the rate waits for its answer leaves the rate's connection open.
    {"CloseLeavesTheRatesConnectionAndHold",
     {{EStep::SetPort}, {EStep::ClaimRate}, {EStep::ConnectForRate}, {EStep::CloseAndRelease}},
     {Port},
     EPurpose::Rate},
    {"ReleaseKeepsTheRatesHold",
     {{EStep::SetPort}, {EStep::ClaimRate}, {EStep::ConnectForRate}, {EStep::Release}},
     {Port},
     EPurpose::Rate},
    {"StartAskedForDuringARateFollowsItsEnd",
     {{EStep::SetPort},
      {EStep::ClaimRate},
      {EStep::ConnectForRate},
      {EStep::ClaimStart},
      {EStep::Answer},
      {EStep::AwaitRate},
      {EStep::EndRate, Stream::Initialized}},
     {Port, Port},
     EPurpose::Start,
     Stream::Ok,
     true},
    {"ClaimThatNoLongerFitsTheStateLapsesAtTheRatesEnd",
     {{EStep::SetPort},
      {EStep::ClaimRate},
      {EStep::ConnectForRate},
      {EStep::ClaimStart},
      {EStep::Answer},
      {EStep::AwaitRate},
      {EStep::EndRate, Stream::Error}},
     {Port},
     EPurpose::None,
     Stream::Ok,
     true},
    {"ReadinessCheckNeverDisplacesAStartWaitingForTheRate",
     {{EStep::SetPort},
      {EStep::ClaimRate},
      {EStep::ConnectForRate},
      {EStep::ClaimStart},
      {EStep::ClaimReadyCheck},
      {EStep::Answer},
      {EStep::AwaitRate},
      {EStep::EndRate, Stream::Initialized}},
     {Port, Port},
     EPurpose::Start,
     Stream::Ok,
     true},
    // A repeated "init" while the rate runs leaves a readiness check waiting; the host's start or
    // stop that follows takes its place, or it would lapse at the rate's end with that check.
    {"StartDisplacesAReadinessCheckWaitingForTheRate",
     {{EStep::SetPort},
      {EStep::ClaimRate},
      {EStep::ConnectForRate},
      {EStep::ClaimReadyCheck},
      {EStep::ClaimStart},
      {EStep::Answer},
      {EStep::AwaitRate},
      {EStep::EndRate, Stream::Initialized}},
     {Port, Port},
     EPurpose::Start,
     Stream::Ok,
     true},
    {"StopDisplacesAReadinessCheckWaitingForTheRate",
     {{EStep::SetPort},
      {EStep::ClaimRate},
      {EStep::ConnectForRate},
      {EStep::ClaimReadyCheck},
      {EStep::ClaimStop},
      {EStep::Answer},
      {EStep::AwaitRate},
      {EStep::EndRate, Stream::Running}},
     {Port, Port},
     EPurpose::Stop,
     Stream::Ok,
     true},
    {"RateWithoutAnswerTimesOutAndKeepsItsConnectionForTheClose",
     {{EStep::SetPort}, {EStep::ClaimRate}, {EStep::ConnectForRate}, {EStep::AwaitRate}},
     {Port},
     EPurpose::Rate,
     Stream::CommandDeadlineExceeded,
     true},
    {"AnswerAfterTheTimeOutChangesNothing",
     {{EStep::SetPort}, {EStep::ClaimRate}, {EStep::ConnectForRate}, {EStep::AwaitRate}, {EStep::AnswerIgnored}},
     {Port},
     EPurpose::Rate,
     Stream::CommandDeadlineExceeded,
     true},
    {"FailureAfterTheTimeOutLeavesTheCloseToTheRate",
     {{EStep::SetPort}, {EStep::ClaimRate}, {EStep::ConnectForRate}, {EStep::AwaitRate}, {EStep::DropRateIgnored}},
     {Port},
     EPurpose::Rate,
     Stream::CommandDeadlineExceeded,
     true},
    // A rate asked before "init" gave the command port: its connection fails at once, and the
    // readiness check of "init" goes ahead then, not after the rate's whole wait.
    {"FailedRateLetsAWaitingReadinessCheckGoAheadAtOnce",
     {{EStep::ClaimRate},
      {EStep::ConnectForRate},
      {EStep::SetPort},
      {EStep::ClaimReadyCheck},
      {EStep::DropRate, Stream::Idle}},
     {"", Port},
     EPurpose::ReadyCheck},
    {"FailedRateStillAnswersItsTimeOutAndClosesNothing",
     {{EStep::ClaimRate},
      {EStep::ConnectForRate},
      {EStep::SetPort},
      {EStep::ClaimReadyCheck},
      {EStep::DropRate, Stream::Idle},
      {EStep::AwaitRate},
      {EStep::EndRate, Stream::Initialized}},
     {"", Port},
     EPurpose::ReadyCheck,
     Stream::CommandDeadlineExceeded,
     false},
    {"FailedRateHoldsNothingForALaterClaim",
     {{EStep::ClaimRate}, {EStep::ConnectForRate}, {EStep::DropRate}, {EStep::SetPort}, {EStep::ClaimReadyCheck}},
     {"", Port},
     EPurpose::ReadyCheck},
    {"AnswerOfARateThatHoldsNothingIsIgnored",
     {{EStep::SetPort}, {EStep::ClaimRate}, {EStep::ConnectForRate}, {EStep::DropRate}, {EStep::AnswerIgnored}},
     {Port},
     EPurpose::None},
    // A reconnect: until the new stream's "init" a packet rate has no port to reach, so its
    // connection can never come up and act for a device without a data object.
    {"ReconnectLeavesNoPortForARate",
     {{EStep::SetPort}, {EStep::Reset}, {EStep::ClaimRate}, {EStep::ConnectForRate}},
     {""},
     EPurpose::Rate},
    {"RateWaitingAcrossAReconnectHoldsNothingAfterIt",
     {{EStep::SetPort},
      {EStep::ClaimRate},
      {EStep::ConnectForRate},
      {EStep::ClaimStart},
      {EStep::Reset},
      {EStep::AwaitRate},
      {EStep::EndRate, Stream::Initialized}},
     {Port},
     EPurpose::None,
     Stream::CommandDeadlineExceeded,
     false},
    {"ResendRepeatsAStartThatStillFits",
     {{EStep::SetPort}, {EStep::ClaimStart}, {EStep::Resend, Stream::Initialized}},
     {Port, Port},
     EPurpose::Start},
    {"ResendRepeatsAStopThatStillFits",
     {{EStep::SetPort}, {EStep::ClaimStop}, {EStep::Resend, Stream::Running}},
     {Port, Port},
     EPurpose::Stop},
    {"ResendDropsAStartThatEndedMeanwhile",
     {{EStep::SetPort}, {EStep::ClaimStart}, {EStep::Resend, Stream::Error}},
     {Port},
     EPurpose::Start},
    {"ResendRepeatsNoReadinessCheck",
     {{EStep::SetPort}, {EStep::ClaimReadyCheck}, {EStep::Resend, Stream::Idle}},
     {Port},
     EPurpose::ReadyCheck},
    {"ResendAfterTheReleaseDoesNothing",
     {{EStep::SetPort}, {EStep::ClaimStart}, {EStep::Release}, {EStep::Resend, Stream::Initialized}},
     {Port},
     EPurpose::None},
};

// GoogleTest builds a new fixture for each case, so no port, owner or hold passes from one case to
// the next.
class CommandConnectionSteps : public ::testing::TestWithParam<ConnectionCase>
{
protected:
    // Makes the call for one step. Where the call's return value matters it is checked here, at
    // the step, because the final checks in the test body see just the end of the sequence.
    void Apply(const Step& Next)
    {
        switch (Next.Action)
        {
        case EStep::SetPort:
            m_Connection.SetPort(Port);
            break;
        case EStep::Reset:
            m_Connection.Reset();
            break;
        case EStep::ClaimReadyCheck:
            // A readiness check passes false where a start and a stop pass true. The cases pin
            // down the difference: a claim with false leaves a present owner or a waiting start in
            // place, while a claim with true takes over from a start or displaces a waiting
            // readiness check.
            m_Connection.Claim(EPurpose::ReadyCheck, false);
            break;
        case EStep::ClaimStart:
            m_Connection.Claim(EPurpose::Start, true);
            break;
        case EStep::ClaimStop:
            m_Connection.Claim(EPurpose::Stop, true);
            break;
        case EStep::Release:
            m_Connection.Release();
            break;
        case EStep::CloseAndRelease:
            m_Connection.CloseAndRelease();
            break;
        case EStep::ClaimRate:
        case EStep::ClaimRateRefused:
            // Both labels share this call. The comparison on the right is true for ClaimRate and
            // false for ClaimRateRefused, which makes it the expected return value.
            EXPECT_EQ(m_Connection.ClaimForRate(0.05), Next.Action == EStep::ClaimRate);
            break;
        case EStep::ConnectForRate:
            m_Connection.ConnectForRate();
            break;
        case EStep::DropRate:
        case EStep::DropRateIgnored:
            EXPECT_EQ(m_Connection.DropRate(Next.State), Next.Action == EStep::DropRate);
            break;
        case EStep::Answer:
        case EStep::AnswerIgnored:
            EXPECT_EQ(m_Connection.AnswerRate(Stream::Ok), Next.Action == EStep::Answer);
            break;
        case EStep::AwaitRate:
            // With a wait of zero the case needs no sleep. The outcome then depends on the steps
            // before it: an Answer that counted gives Ok, none gives CommandDeadlineExceeded.
            m_End = m_Connection.AwaitRate(std::chrono::milliseconds(0));
            break;
        case EStep::EndRate:
            m_Connection.EndRate(Next.State);
            break;
        case EStep::Resend:
            m_Connection.Resend(Next.State);
            break;
        }
    }

    // Must stay declared before m_Connection, whose callbacks write into it: members are built in
    // this order and destroyed in reverse, so the list outlives the connection.
    std::vector<std::string> m_Connects;
    // The two callbacks take the place of the socket. Both write into one list, which keeps the
    // order of connects and closes relative to each other.
    CCommandConnection m_Connection{[this](const std::string& To) { m_Connects.push_back(To); },
                                    [this] { m_Connects.push_back(Closed); }};
    // Replaced by AwaitRate; until then it says nothing about a rate.
    CCommandConnection::RateEnd m_End{Stream::Ok, false};
};

// Runs the steps in order and then compares what they left behind.
TEST_P(CommandConnectionSteps, ConnectsOnlyForTheOwnerThatFits)
{
    const ConnectionCase& Case = GetParam();
    bool Awaited = false;
    for (const Step& Next : Case.Steps)
    {
        Apply(Next);
        // Without an AwaitRate step m_End still has its initial value, so its two checks below
        // would prove nothing and are skipped.
        Awaited = Awaited || Next.Action == EStep::AwaitRate;
    }
    // Compares the whole sequence, so one connect or close too many fails just as a missing one
    // does.
    EXPECT_EQ(m_Connects, Case.Connects);
    EXPECT_EQ(m_Connection.GetOwner(), Case.Owner);
    if (Awaited)
    {
        EXPECT_EQ(m_End.Result, Case.RateResult);
        EXPECT_EQ(m_End.Held, Case.Held);
    }
}

// The names become part of the test names, so they have to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CommandConnectionSteps, ::testing::ValuesIn(kConnectionCases),
                         [](const ::testing::TestParamInfo<ConnectionCase>& Info) { return Info.param.Name; });

struct FitCase
{
    EPurpose Purpose;
    std::vector<std::int32_t> States;
};

// Checks the full grid of five purposes and nine states, 45 pairs, so a purpose that fits one
// state too many is found as well. The cases above rest on these rules: a deferred start goes
// ahead at Initialized because that is the one state it fits.
TEST(CommandConnectionTest, EachPurposeFitsItsStatesOnly)
{
    // A state missing here is tested for no purpose, so a new device state has to be added to this
    // list.
    const std::vector<std::int32_t> AllStates = {Stream::Idle,          Stream::Initialized,   Stream::Running,
                                                 Stream::Providing,     Stream::Synchronized,  Stream::Error,
                                                 Stream::Disconnecting, Stream::StartPrepared, Stream::StopPrepared};
    const std::vector<FitCase> Fits = {
        {EPurpose::None, {}},
        {EPurpose::ReadyCheck, {Stream::Idle}},
        {EPurpose::Start, {Stream::Initialized}},
        {EPurpose::Stop, {Stream::Running, Stream::Providing, Stream::Synchronized}},
        {EPurpose::Rate, AllStates},
    };
    for (const FitCase& Case : Fits)
        for (const std::int32_t State : AllStates)
        {
            const bool Expected = std::find(Case.States.begin(), Case.States.end(), State) != Case.States.end();
            EXPECT_EQ(CCommandConnection::Fits(Case.Purpose, State), Expected)
                << "purpose " << static_cast<int>(Case.Purpose) << ", state " << State;
        }
}

// The wait starts at 20 and doubles: 20, 40, 80, 160, 320, 640. The next doubling would give 1280,
// which the cap turns into 1000, and there it stays.
TEST(CommandConnectionTest, BackOffDoublesUpToItsCapAndStartsAgainAfterAnAnswerOrAReconnect)
{
    CCommandConnection Connection([](const std::string&) {}, [] {});
    std::vector<long> Waits;
    for (int Round = 0; Round < 8; ++Round)
        Waits.push_back(static_cast<long>(Connection.NextBackOff().count()));
    EXPECT_EQ(Waits, (std::vector<long>{20, 40, 80, 160, 320, 640, 1000, 1000}));
    Connection.ResetBackOff();
    EXPECT_EQ(Connection.NextBackOff().count(), 20);
    // Moves the wait on to 40, so that the 20 expected after Reset can come from nothing but the
    // reset.
    Connection.NextBackOff();
    Connection.Reset();
    EXPECT_EQ(Connection.NextBackOff().count(), 20);
}

// Taking the mark clears it, so one MarkHostCommand answers true to a single TakeHostCommand. The
// mark set again before Reset has to be gone afterwards.
TEST(CommandConnectionTest, HostsCallIsTakenOnceAndAReconnectForgetsIt)
{
    CCommandConnection Connection([](const std::string&) {}, [] {});
    EXPECT_FALSE(Connection.TakeHostCommand());
    Connection.MarkHostCommand();
    EXPECT_TRUE(Connection.TakeHostCommand());
    EXPECT_FALSE(Connection.TakeHostCommand());
    Connection.MarkHostCommand();
    Connection.Reset();
    EXPECT_FALSE(Connection.TakeHostCommand());
}
}  // namespace
