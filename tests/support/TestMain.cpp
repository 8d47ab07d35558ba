#include "TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The one main() of every test executable: a private HOME for the whole run (nothing touches the
// real user folders), then JUCE's GUI initialiser, which makes this thread the message thread.
int main (int argc, char** argv)
{
    velmora::test::ScopedTemporaryHome home;
    ::testing::InitGoogleTest (&argc, argv);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
