/*
 * Puts to a HostCallback the questions a plug-in would ask and checks the answers on transport,
 * identity, abilities, notices and unknown opcodes. Tests that need a configured host build a
 * LoggedHost and call handle directly; the last test goes through the static callback, which first
 * has to find the host that should answer. Logging is checked as well: known queries and notices
 * leave the log empty, while an unhandled opcode adds one line.
 */
#include "HostCallback.h"
#include "HostConstants.h"
#include "MidiFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmora::vsthost
{
namespace
{
/** A host that keeps its log lines for the test to read. */
struct LoggedHost
{
    // The logger captures this, so a LoggedHost must stay where it was built; a copy would still
    // log into the first object.
    LoggedHost()
    {
        host.setLogger ([this] (const std::string& line) { lines.push_back (line); });
        host.setSampleRate (48000.0);
        host.setBlockSize (256);
    }

    HostCallback host;
    std::vector<std::string> lines;
};

// The reply to audioMasterGetTime is a pointer carried in an integer. The struct belongs to the
// host, so read one result before asking for the next position.
const VstTimeInfo& timeInfoAt (HostCallback& host, std::int64_t position)
{
    host.setSamplePosition (position);
    // The value argument, where a plug-in names the fields it wants, is 0 here, yet the tests
    // still expect tempo, beat, bar and time signature to be valid.
    return *reinterpret_cast<const VstTimeInfo*> (host.handle (audioMasterGetTime, 0, 0, nullptr, 0.0f));
}
} // namespace

TEST (HostCallback, TimeInfoDescribesThePlayingTransport)
{
    LoggedHost h;

    // At 120 bpm a beat is 24000 samples and a 4/4 bar 96000. So 132000 is beat 5.5, in the bar
    // that starts at beat 4. The last row is one sample before the bar line at 192000 and must not
    // be rounded into the next bar.
    const struct
    {
        std::int64_t position;
        double ppq, barStart;
    } cases[] = {
        { 0, 0.0, 0.0 },
        { 36000, 1.5, 0.0 }, // mid-bar
        { 96000, 4.0, 4.0 }, // exactly on a bar line
        { 132000, 5.5, 4.0 },
        { 191999, 7.99995833333333, 4.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("position " + std::to_string (c.position));
        const auto& info = timeInfoAt (h.host, c.position);

        EXPECT_DOUBLE_EQ (info.samplePos, (double) c.position);
        EXPECT_DOUBLE_EQ (info.sampleRate, 48000.0);
        // The beat position gets a tolerance because 191999 / 24000 has no exact decimal form; the
        // bar start must be exact.
        EXPECT_NEAR (info.ppqPos, c.ppq, 1.0e-9);
        EXPECT_DOUBLE_EQ (info.barStartPos, c.barStart);
        EXPECT_DOUBLE_EQ (info.tempo, defaultTempoBpm);
        EXPECT_EQ (info.timeSigNumerator, 4);
        EXPECT_EQ (info.timeSigDenominator, 4);

        for (const int flag : { kVstTransportPlaying, kVstTempoValid, kVstPpqPosValid, kVstBarsValid, kVstTimeSigValid })
            EXPECT_NE (info.flags & flag, 0) << "flag " << flag;

        // Flags tell the plug-in which fields it may read, so what the host does not provide must
        // leave its bit clear.
        for (const int flag : { kVstTransportRecording, kVstCyclePosValid, kVstNanosValid, kVstSmpteValid })
            EXPECT_EQ (info.flags & flag, 0) << "flag " << flag;
    }
}

TEST (HostCallback, TimeInfoFollowsTheTempoMap)
{
    LoggedHost h;
    // The change at beat 4 falls at 2 s, which is sample 96000, between the two positions asked
    // for below.
    h.host.setTempoMap (TempoMap::fromMidiFile (makeMidiFile ({}, { { 0.0, 120.0 }, { 4.0, 60.0 } }), defaultTempoBpm));

    const auto& before = timeInfoAt (h.host, 72000); // 1.5 s
    EXPECT_DOUBLE_EQ (before.tempo, 120.0);
    EXPECT_DOUBLE_EQ (before.ppqPos, 3.0);

    const auto& after = timeInfoAt (h.host, 144000); // 3 s: 2 s at 120, then 1 s at 60
    EXPECT_DOUBLE_EQ (after.tempo, 60.0);
    // Four beats in the first 2 s plus one beat in the last second. The bar line is counted in
    // beats, so the tempo change does not move it from 4.
    EXPECT_DOUBLE_EQ (after.ppqPos, 5.0);
    EXPECT_DOUBLE_EQ (after.barStartPos, 4.0);
}

TEST (HostCallback, AnswersTheHostQueries)
{
    LoggedHost h;
    auto call = [&] (int opcode, void* ptr = nullptr) { return h.host.handle (opcode, 0, 0, ptr, 0.0f); };

    EXPECT_EQ (call (audioMasterVersion), 2400);
    EXPECT_EQ (call (audioMasterGetSampleRate), 48000);
    EXPECT_EQ (call (audioMasterGetBlockSize), 256);
    EXPECT_EQ (call (audioMasterGetVendorVersion), hostVendorVersion);
    EXPECT_EQ (call (audioMasterCurrentId), 0) << "no shell sub-plug-in is chosen";

    char vendor[64], product[64];
    // Filling the buffers with 'x' means the string checks pass only if the host writes the
    // terminating zero itself.
    std::memset (vendor, 'x', sizeof (vendor));
    std::memset (product, 'x', sizeof (product));
    EXPECT_EQ (call (audioMasterGetVendorString, vendor), 1);
    EXPECT_EQ (call (audioMasterGetProductString, product), 1);
    EXPECT_STREQ (vendor, "Velmora");
    EXPECT_STREQ (product, "velmora-vsthost");
    EXPECT_EQ (call (audioMasterGetVendorString, nullptr), 1) << "a null buffer is ignored";

    EXPECT_TRUE (h.lines.empty());
}

TEST (HostCallback, CanDoAnswersFeatureByFeature)
{
    LoggedHost h;

    // By VST2 convention 1 means yes, -1 a definite no and 0 "don't know", which is also the
    // answer for a null feature name.
    const struct
    {
        const char* feature;
        VstIntPtr answer;
    } cases[] = {
        { "sendVstEvents", 1 },
        { "sendVstMidiEvent", 1 },
        { "sendVstTimeInfo", 1 },
        { "startStopProcess", 1 },
        { "receiveVstEvents", -1 },
        { "receiveVstMidiEvent", -1 },
        { "sizeWindow", -1 },
        { "acceptIOChanges", -1 },
        { "somethingNew", 0 },
        { nullptr, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (h.host.handle (audioMasterCanDo, 0, 0, const_cast<char*> (c.feature), 0.0f), c.answer)
            << (c.feature != nullptr ? c.feature : "(null)");
}

TEST (HostCallback, NoticesAreAnsweredQuietly)
{
    LoggedHost h;

    // Index, value and opt are all nonzero, so a handler that echoed an argument would fail the
    // test.
    for (const int opcode : { (int) audioMasterAutomate, (int) audioMasterBeginEdit, (int) audioMasterEndEdit, (int) audioMasterSizeWindow,
                              (int) audioMasterWantMidi, (int) audioMasterProcessEvents, HostOpcode::idle, HostOpcode::ioChanged,
                              HostOpcode::updateDisplay })
        EXPECT_EQ (h.host.handle (opcode, 1, 2, nullptr, 0.5f), 0) << "opcode " << opcode;

    EXPECT_TRUE (h.lines.empty());
}

TEST (HostCallback, UnknownOpcodesAnswerZeroAndAreLoggedOnce)
{
    LoggedHost h;

    // The repeated 9999 must add no second line, while 24 is a different opcode and gets its own:
    // three calls, two lines.
    EXPECT_EQ (h.host.handle (9999, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ (h.host.handle (9999, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ (h.host.handle (24, 0, 0, nullptr, 0.0f), 0);

    ASSERT_EQ (h.lines.size(), 2u);
    EXPECT_NE (h.lines[0].find ("9999"), std::string::npos) << h.lines[0];
    // Where an opcode has a name, the log line gives it next to the number.
    EXPECT_NE (h.lines[1].find ("24 (audioMasterGetAutomationState)"), std::string::npos) << h.lines[1];
}

TEST (HostCallback, CallsReachTheHostOfTheCallingEffect)
{
    LoggedHost loading, attached;
    // Different block sizes show which of the two hosts answered.
    loading.host.setBlockSize (111);
    attached.host.setBlockSize (222);

    AEffect effect {};
    // No plug-in is needed here: the callback finds its host through the address kept in resvd1.
    effect.resvd1 = reinterpret_cast<VstIntPtr> (&attached.host);

    {
        // A plug-in calls back from its entry point, before the host knows its effect.
        HostCallback::LoadingScope scope (loading.host);
        EXPECT_EQ (HostCallback::callback (nullptr, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 111);
    }

    EXPECT_EQ (HostCallback::callback (&effect, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 222);

    // Nobody to ask: only the version is answered.
    EXPECT_EQ (HostCallback::callback (nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    // The loading scope has ended, so a null effect no longer leads to the first host and the
    // answer is 0, not 111.
    EXPECT_EQ (HostCallback::callback (nullptr, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 0);
}

} // namespace velmora::vsthost
