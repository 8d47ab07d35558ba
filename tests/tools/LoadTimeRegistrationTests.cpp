// This executable links the tools archive the ordinary way; nothing here names the object that
// holds the load-time registrations, so these tests fail if the linker drops it.

#include "tools/MetaNodeFactory.h"

#include <gtest/gtest.h>

namespace
{
// Compares the full name and collects every match instead of stopping at the first, so a test
// registered twice shows up as a size of 2. The array holds plain pointers to tests it doesn't
// own.
juce::Array<juce::UnitTest*> registeredTestsNamed (const juce::String& name)
{
    juce::Array<juce::UnitTest*> found;

    for (auto* t : juce::UnitTest::getAllTests())
        if (t->getName() == name)
            found.add (t);

    return found;
}

/** Runs registered tests without printing to the console. */
struct QuietRunner : public juce::UnitTestRunner
{
    void logMessage (const juce::String&) override {}
};
} // namespace

TEST (LoadTimeRegistrations, EachSelfTestIsRegisteredExactlyOnceWithoutCategory)
{
    for (const char* name : { "Zstd Unit Tests", "Testing float sanitizer" })
    {
        const auto found = registeredTestsNamed (name);
        // Must stop here on a wrong count: with an empty array the next line would dereference a
        // null pointer.
        ASSERT_EQ (found.size(), 1) << name;
        EXPECT_TRUE (found[0]->getCategory().isEmpty()) << name;
    }
}

TEST (LoadTimeRegistrations, FloatSanitizerSelfTestPasses)
{
    const auto found = registeredTestsNamed ("Testing float sanitizer");
    ASSERT_EQ (found.size(), 1);

    QuietRunner runner;
    runner.runTests (found);

    // Each beginTest call of a JUCE unit test opens one result, so two subtests give two results.
    // The reads at index 0 and 1 below rely on this.
    ASSERT_EQ (runner.getNumResults(), 2);
    EXPECT_EQ (runner.getResult (0)->subcategoryName, "Testing array method");
    EXPECT_EQ (runner.getResult (1)->subcategoryName, "Testing single method");

    for (int i = 0; i < runner.getNumResults(); ++i)
    {
        EXPECT_EQ (runner.getResult (i)->failures, 0) << runner.getResult (i)->messages.joinIntoString ("\n");
        // The pass count proves that the checks ran; zero failures alone would also hold for a
        // subtest that checked nothing.
        EXPECT_EQ (runner.getResult (i)->passes, 6);
    }
}

TEST (LoadTimeRegistrations, MetaFactoryHoldsTheFourCompoundNodesInOrder)
{
    auto& factory = plexa::meta::Factory::getInstance();
    EXPECT_EQ (&factory, &plexa::meta::Factory::getInstance()) << "one factory for the whole process";
    EXPECT_EQ (factory.getId(), "meta");
    EXPECT_EQ (factory.getNetwork(), nullptr);

    const auto& items = factory.getMonoNodeItems();
    // Stops on any other size, because the loop below indexes the four names in expected by the
    // factory's item count.
    ASSERT_EQ (items.size(), 4u);

    const char* expected[] = { "width_bandpass", "filter_delay", "tremolo", "transient_designer" };

    for (size_t i = 0; i < items.size(); ++i)
    {
        ASSERT_TRUE (items[i].idFunction != nullptr && items[i].createFunction != nullptr);
        EXPECT_EQ (items[i].idFunction().toString(), expected[i]);
        // Two separate calls must give equal ids, so an id can't depend on how often it was asked
        // for.
        EXPECT_EQ (items[i].idFunction(), items[i].idFunction());
    }
}
