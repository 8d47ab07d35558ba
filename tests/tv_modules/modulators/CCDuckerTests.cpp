// The controller ducker: the increment and the length of one pass, a linear table played once
// and held at 1.0, restarts by the matching controller only, the smooth return, bad attribute
// values and the state tree.

#include "core/events/TovelEvent.h"
#include "support/TestMainController.h"
#include "tv_modules/modulators/CCDucker.h"

#include "ControlValues.h"

#include <limits>
#include <memory>

using namespace tovel;
using namespace velmora::test;

namespace
{
struct CCDuckerFixture : public ::testing::Test
{
    TestMainController mc;
    std::unique_ptr<CCDucker> ducker = std::make_unique<CCDucker> (&mc, "ducker", Modulation::GainMode);

    void SetUp() override
    {
        ducker->prepareToPlay (44100.0, 512);

        // Entry i holds i / 511: the value at a position p is p / 511, and 1 from entry 511 on.
        auto* w = ducker->getTable (0)->getWritePointer();

        for (int i = 0; i < CCDucker::tableSize; ++i)
            w[i] = (float) i / 511.0f;
    }

    void set (int index, float value) { ducker->setAttribute (index, value, juce::dontSendNotification); }
    void controller (int number) { ducker->handleEvent (TovelEvent (TovelEvent::Type::Controller, 1, number, 64)); }
    std::vector<float> values (int n) { return controlValues (*ducker, n); }
};

constexpr float duckerIncrement100ms = 512.0f / 4410.0f;
} // namespace

TEST_F (CCDuckerFixture, OnePassOfAHundredMillisecondsLastsFortyFourHundredTenControlValues)
{
    EXPECT_FLOAT_EQ (ducker->getIncrement(), duckerIncrement100ms);

    // A fresh ducker plays its curve once.
    const auto v = values (4500);

    for (int i = 0; i < 4400; ++i)
        ASSERT_NEAR (v[(size_t) i], juce::jmin (1.0f, (float) i * duckerIncrement100ms / 511.0f), 1.0e-4f) << i;

    EXPECT_EQ (v[0], 0.0f);
    EXPECT_TRUE (allWithin ({ v.begin() + 4402, v.end() }, 1.0f, 1.0f)) << "from entry 511 on the table's last value";
    EXPECT_EQ (ducker->getCurvePosition(), -1.0f) << "idle after one pass";

    // The pass ends once the position has passed 512: after 4410 values, give or take the
    // rounding of the summed increments.
    CCDucker fresh (&mc, "fresh", Modulation::GainMode);
    fresh.prepareToPlay (44100.0, 512);
    controlValues (fresh, 4409);
    EXPECT_NE (fresh.getCurvePosition(), -1.0f);
    controlValues (fresh, 4);
    EXPECT_EQ (fresh.getCurvePosition(), -1.0f);
}

TEST_F (CCDuckerFixture, OnlyTheChosenControllerRestartsTheCurve)
{
    values (5000);
    ASSERT_EQ (ducker->getCurvePosition(), -1.0f);

    controller (2);
    EXPECT_TRUE (allWithin (values (100), 1.0f, 1.0f)) << "another controller changes nothing";

    controller (1);
    const auto restarted = values (100);
    EXPECT_EQ (restarted[0], 0.0f);
    EXPECT_NEAR (restarted[99], 99.0f * duckerIncrement100ms / 511.0f, 1.0e-4f);

    // A second matching controller in the middle of the pass starts it again at 0.
    controller (1);
    EXPECT_EQ (values (1)[0], 0.0f);

    set (CCDucker::ControllerNumber, 74.0f);
    controller (1);
    EXPECT_GT (values (1)[0], 0.0f) << "the old number no longer restarts";
    controller (74);
    EXPECT_EQ (values (1)[0], 0.0f);
}

TEST_F (CCDuckerFixture, SmoothingReturnsToOneWithoutJumps)
{
    set (CCDucker::SmoothingTime, 1.0f);
    set (CCDucker::DuckingTime, 10.0f);
    EXPECT_FLOAT_EQ (ducker->getIncrement(), 512.0f / 441.0f);

    // The first value is smoothed from the smoother's start of 1.0 towards the table's 0.
    const auto v = values (3000);
    EXPECT_GT (v[0], 0.0f);
    EXPECT_LT (v[0], 1.0f);
    EXPECT_TRUE (allWithin (v, 0.0f, 1.0f));
    EXPECT_EQ (v.back(), 1.0f) << "settled and filled with 1.0";
}

TEST_F (CCDuckerFixture, BadAttributeValuesNeverReachTheOutput)
{
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e9f, -1.0e9f, 0.0f, 1.0e-40f };

    for (int index = 0; index < CCDucker::numParameters + 1; ++index)
    {
        for (float x : hostile)
        {
            set (index, x);
            controller ((int) ducker->getAttribute (CCDucker::ControllerNumber));
            ASSERT_TRUE (allWithin (values (5000), 0.0f, 1.0f)) << index << " " << x;
        }

        set (CCDucker::DuckingTime, 100.0f);
        set (CCDucker::SmoothingTime, 0.0f);
    }

    EXPECT_EQ (ducker->getAttribute (CCDucker::numParameters), 0.0f);
    EXPECT_EQ (ducker->getDefaultValue (CCDucker::numParameters), 0.0f);

    // Before the first prepare the rate is unknown: the increment waits instead of going negative.
    CCDucker unprepared (&mc, "unprepared", Modulation::GainMode);
    unprepared.setAttribute (CCDucker::DuckingTime, 50.0f, juce::dontSendNotification);
    EXPECT_EQ (unprepared.getIncrement(), 0.0f);
}

TEST_F (CCDuckerFixture, StateTreeCarriesAttributesAndTable)
{
    set (CCDucker::ControllerNumber, 11.0f);
    set (CCDucker::DuckingTime, 250.0f);
    set (CCDucker::SmoothingTime, 3.0f);

    juce::Array<Table::GraphPoint> points;
    points.add ({ 0.0f, 1.0f, 0.5f });
    points.add ({ 0.5f, 0.0f, 0.5f });
    points.add ({ 1.0f, 1.0f, 0.5f });
    ducker->getTable (0)->setGraphPoints (points, points.size());
    ducker->getTable (0)->fillLookUpTable();

    const auto state = ducker->exportAsValueTree();

    for (const char* key : { "SmoothingTime", "DuckingTime", "CCNumber", "DuckingTable" })
        EXPECT_TRUE (state.hasProperty (key)) << key;

    CCDucker restored (&mc, "restored", Modulation::GainMode);
    restored.restoreFromValueTree (state);

    EXPECT_EQ (restored.getAttribute (CCDucker::ControllerNumber), 11.0f);
    EXPECT_EQ (restored.getAttribute (CCDucker::DuckingTime), 250.0f);
    EXPECT_EQ (restored.getAttribute (CCDucker::SmoothingTime), 3.0f);
    EXPECT_EQ (restored.getTable (0)->exportData(), ducker->getTable (0)->exportData());
    EXPECT_NEAR (restored.getTable (0)->getReadPointer()[256], 0.0f, 0.01f);

    // Missing properties read as 0.
    CCDucker empty (&mc, "empty", Modulation::GainMode);
    empty.restoreFromValueTree (juce::ValueTree (state.getType()));
    EXPECT_EQ (empty.getAttribute (CCDucker::ControllerNumber), 0.0f);
    EXPECT_EQ (empty.getAttribute (CCDucker::DuckingTime), 0.0f);
}
