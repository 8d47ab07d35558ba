#include "support/ScriptedUserInteraction.h"
#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"
#include "support/sampler/SampleMapBuilder.h"

#include "core/controller/SampleManager.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
// A monolith map as an export writes it: the first sample has one child per microphone position
// (none for a single position), which is what loading counts the monolith files by.
juce::ValueTree monolithMap (const juce::String& id, const juce::String& micPositions, const juce::var& reference = {}, int splitAmount = 0)
{
    juce::ValueTree sample ("sample");
    const int numPositions = micPositions.length() - micPositions.removeCharacters (";").length();

    for (int m = 0; numPositions > 1 && m < numPositions; ++m)
        sample.appendChild (juce::ValueTree ("file"), nullptr);

    auto map = makeSampleMap (id, SampleMapSaveMode::monolith, { sample });

    if (micPositions.isNotEmpty())
        map.setProperty ("MicPositions", micPositions, nullptr);

    if (! reference.isVoid())
        map.setProperty ("MonolithReference", reference, nullptr);

    if (splitAmount > 0)
        map.setProperty ("MonolithSplitAmount", splitAmount, nullptr);

    return map;
}

juce::ValueTree fileMap (const juce::String& id, const juce::String& micPositions, const juce::StringArray& fileNames, int numMics = 1)
{
    auto map = makeSampleMap (id, SampleMapSaveMode::singleFiles);

    if (micPositions.isNotEmpty())
        map.setProperty ("MicPositions", micPositions, nullptr);

    for (const auto& name : fileNames)
    {
        juce::ValueTree s ("sample");

        if (numMics == 1)
            s.setProperty ("FileName", name, nullptr);
        else
            for (int m = 0; m < numMics; ++m)
                s.appendChild (juce::ValueTree ("file", { { "FileName", name + juce::String (m) } }), nullptr);

        map.appendChild (s, nullptr);
    }

    return map;
}

struct Case
{
    const char* name;
    std::vector<juce::ValueTree> maps;
    juce::StringArray installed; // files created in the sample folder
    juce::String expected;       // "" = passes; a relative name = that file of the folder; else the text itself
    bool withoutSampleFolder = false;
    int messageWindows = 0;
};
} // namespace

TEST (SampleFolderCheck, EveryMapMustHaveItsSamples)
{
    const std::vector<Case> cases {
        { "monolith installed", { monolithMap ("Strings/Legato", "A;B;") }, { "Strings_Legato.ch1", "Strings_Legato.ch2" }, "" },
        { "monolith part missing", { monolithMap ("Strings/Legato", "A;B;") }, { "Strings_Legato.ch1" }, "Strings_Legato.ch2" },
        // Loading opens the files of the monolith reference, one when the map names no positions,
        // and one per part of a split map: the check looks for the same.
        { "monolith named by its reference", { monolithMap ("Piano", "A;", "Shared/Grand") }, { "Shared_Grand.ch1" }, "" },
        { "monolith reference missing", { monolithMap ("Piano", "A;", "Shared/Grand") }, { "Piano.ch1" }, "Shared_Grand.ch1" },
        { "monolith without positions installed", { monolithMap ("Loose", {}) }, { "Loose.ch1" }, "" },
        { "monolith without positions missing", { monolithMap ("Loose", {}) }, {}, "Loose.ch1" },
        { "split monolith part missing", { monolithMap ("Split", "A;", {}, 2) }, { "Split.ch1" }, "Split.ch2" },
        { "single files installed", { fileMap ("Keys", "Close;", { "{PROJECT_FOLDER}c3.wav", "{PROJECT_FOLDER}sub/d3.wav" }) }, { "c3.wav", "sub/d3.wav" }, "" },
        { "single file missing", { fileMap ("Keys", "Close;", { "{PROJECT_FOLDER}c3.wav", "{PROJECT_FOLDER}d3.wav" }) }, { "c3.wav" }, "d3.wav" },
        { "no mic positions: single files missing", { fileMap ("Loose", {}, { "{PROJECT_FOLDER}nothing.wav" }) }, {}, "nothing.wav" },
        { "no mic positions: single files installed", { fileMap ("Loose", {}, { "{PROJECT_FOLDER}here.wav" }) }, { "here.wav" }, "" },
        { "multi-mic files", { fileMap ("Mics", "A;B;", { "{PROJECT_FOLDER}x" }, 2) }, { "x0" }, "x1" },
        { "absolute multi-mic path", { fileMap ("Abs", "A;B;", { "/tmp/velmora-absolute-" }, 2) }, {}, "/tmp/velmora-absolute-0", false, 1 },
        { "empty map passes", { juce::ValueTree ("samplemap") }, {}, "" },
        { "missing root", { monolithMap ("Any", "A;") }, {}, "Sample Root folder does not exist", true },
        { "one map of two installed", { monolithMap ("First", "A;"), monolithMap ("Second", "A;") }, { "First.ch1" }, "Second.ch1" },
        { "both maps installed", { monolithMap ("First", "A;"), monolithMap ("Second", "A;") }, { "First.ch1", "Second.ch1" }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedTemporaryFolder samples;
        ScopedTemporaryFolder mapFiles;
        ScriptedUserInteraction ui;
        TestMainController mc;
        auto& handler = mc.getSampleManager().getProjectHandler();

        if (c.withoutSampleFolder)
            FrontendHandler::getSampleLinkFile().deleteFile();
        else
            FrontendHandler::setSampleFolder (samples.getFolder());

        for (const auto& name : c.installed)
        {
            const auto f = samples.getChildFile (name);
            f.getParentDirectory().createDirectory();
            ASSERT_TRUE (f.replaceWithText ("x"));
        }

        auto* mapPool = handler.getPoolCollection()->getSampleMapPool();

        for (size_t i = 0; i < c.maps.size(); ++i)
        {
            const auto f = mapFiles.getChildFile ("map" + juce::String ((int) i) + ".xml");
            ASSERT_TRUE (c.maps[i].createXml()->writeTo (f));
            ASSERT_TRUE (mapPool->loadFromReference (PoolHelpers::Reference (&mc, f.getFullPathName(), FileHandlerBase::SampleMaps), LoadStrong).isValid());
        }

        const auto result = handler.verifySampleFiles();
        const bool relative = c.expected.isNotEmpty() && ! c.expected.startsWith ("/") && ! c.expected.startsWith ("Sample Root");
        const auto expected = relative ? samples.getChildFile (c.expected).getFullPathName() : c.expected;

        EXPECT_EQ (result, expected);
        EXPECT_EQ (handler.areSamplesLoadedCorrectly(), expected.isEmpty());
        EXPECT_EQ (handler.checkAllSampleMaps(), expected.isEmpty());
        EXPECT_EQ ((int) ui.requests.size(), c.messageWindows * 2);

        if (c.messageWindows > 0)
        {
            EXPECT_EQ (ui.requests.front().title, "Absolute File path detected");
            EXPECT_EQ (ui.requests.front().message, "The sample " + expected + " is a absolute path which will not be resolved when using the library on another system");
            EXPECT_EQ (ui.requests.front().iconKind, 3);
        }

        if (expected.isNotEmpty())
        {
            EXPECT_EQ (mc.getOverlayState(), (int) OverlayMessageBroadcaster::SamplesNotFound);
            EXPECT_EQ (mc.getOverlayMessage(), "The sample " + expected + " was not found.");
        }
        else
        {
            EXPECT_NE (mc.getOverlayState(), (int) OverlayMessageBroadcaster::SamplesNotFound);
        }
    }
}
