/*
 * Starts the plug-in's processor from embedded instrument data and checks what a host then finds:
 * the module tree, the overlay message, the factory presets on disk, the applied settings and the
 * pools. The fixture supplies a temporary home with the demo samples installed, so files left by
 * one start are there for the next start of the same test. Damaged data is made by changing a copy
 * of the embedded data and handing it to start(). Where sound matters, renderNote() shows whether
 * the engine still plays.
 */
#include "DemoSamples.h"

#include "core/controller/OverlayMessageBroadcaster.h"
#include "core/controller/SampleManager.h"
#include "core/controller/UserPresetHandler.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "plugin/FrontendProcessor.h"
#include "plugin/PluginFactory.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "resources/PoolDataProvider.h"
#include "resources/SharedPoolBase.h"
#include "sampler/ModulatorSampler.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

using namespace tovel;

namespace
{
struct StartupFixture : public ::testing::Test
{
    // As a member it exists before the constructor's body installs the samples, and it outlasts
    // processors held by a test's local variables.
    velmora::test::ScopedTemporaryHome home;

    // The embedded instrument's samples, where an installed plug-in finds them.
    StartupFixture() { velmora::test::installDemoSamples(); }

    // Returns null, with a failure recorded, when the factory's result isn't a FrontendProcessor.
    // The default argument is a temporary that dies at the end of the calling statement, so the
    // returned processor has to live without it.
    static std::unique_ptr<FrontendProcessor> start (const EmbeddedInstrumentData& data = EmbeddedInstrumentData::fromLibrary())
    {
        std::unique_ptr<FrontendProcessor> fp (dynamic_cast<FrontendProcessor*> (createProcessorFromData (data)));
        EXPECT_NE (fp, nullptr);
        return fp;
    }

    static juce::File presetFolder() { return FrontendHandler::getUserPresetDirectory(); }

    // Returns the peak of the first output channel over 8 blocks of 512 samples, 4096 in all or
    // about 93 ms at 44.1 kHz. The note starts at sample 0 of the first block and gets no
    // note-off, so it is still held on return.
    static float renderNote (FrontendProcessor& fp)
    {
        fp.prepareToPlay (44100.0, 512);
        juce::AudioSampleBuffer out (2, 512);
        float peak = 0.0f;

        for (int block = 0; block < 8; ++block)
        {
            juce::MidiBuffer midi;

            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

            // Without clearing, a block that processBlock() left untouched would count the
            // previous block's audio again.
            out.clear();
            fp.processBlock (out, midi);
            peak = juce::jmax (peak, out.getMagnitude (0, 0, 512));
        }

        return peak;
    }
};
} // namespace

TEST_F (StartupFixture, TheEmbeddedInstrumentLoadsAndPlays)
{
    auto fp = start();

    auto* chain = fp->getMainSynthChain();
    EXPECT_EQ (chain->getId(), "Velmora") << "the preset's id";
    EXPECT_EQ (chain->getHandler()->getNumProcessors(), 1) << "the test instrument's generator";
    EXPECT_EQ (fp->getBus (false, 0)->getName(), "Channel 1+2");
    EXPECT_EQ (fp->getTotalNumInputChannels(), 0);
    EXPECT_EQ (fp->getTotalNumOutputChannels(), 2);
    // Rules out only the custom error state; the message is printed so that a failure shows its
    // cause.
    EXPECT_NE (fp->getOverlayState(), (int) OverlayMessageBroadcaster::CustomErrorMessage) << fp->getOverlayMessage();

    // Without "GeneralSettings.xml" no sample check runs and the engine is not suspended.
    EXPECT_FALSE (FrontendProcessor::getGeneralSettingsFile().existsAsFile());
    EXPECT_FALSE (fp->isSuspended());
    EXPECT_TRUE (fp->getSampleManager().getProjectHandler().areSamplesLoadedCorrectly());

    EXPECT_GT (renderNote (*fp), 0.01f) << "a note in the very first block sounds";
}

TEST_F (StartupFixture, FactoryPresetsAreInstalledOnlyWhenTheFolderIsMissing)
{
    // The returned pointer is dropped, so the processor is destroyed within this statement: each
    // bare start() is a complete open and close of the plug-in.
    start();

    const auto init = presetFolder().getChildFile ("Factory/Init.preset");
    ASSERT_TRUE (init.existsAsFile());
    auto xml = juce::parseXML (init);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Preset");
    EXPECT_FALSE (presetFolder().getSiblingFile ("User Presets.partial").exists());

    // A user's deletions survive the next start, and so does an emptied folder.
    ASSERT_TRUE (init.deleteFile());
    // The folder still exists and lacks only this one file. Its presence decides, not its content,
    // so nothing is written back.
    start();
    EXPECT_FALSE (init.existsAsFile());

    ASSERT_TRUE (presetFolder().deleteRecursively());
    // Recreated empty, because a missing folder would count as a first start and be filled again.
    ASSERT_TRUE (presetFolder().createDirectory().wasOk());
    start();
    EXPECT_EQ (presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (StartupFixture, UnreadableFactoryPresetsLeaveNoFolderSoTheNextStartRetries)
{
    auto data = EmbeddedInstrumentData::fromLibrary();
    // Shrinking keeps the leading half, so the data begins correctly and ends too early.
    data.userPresets.setSize (data.userPresets.getSize() / 2);

    auto fp = start (data);
    EXPECT_FALSE (presetFolder().exists());
    EXPECT_EQ (fp->getOverlayState(), (int) OverlayMessageBroadcaster::CustomErrorMessage);
    EXPECT_TRUE (fp->getOverlayMessage().startsWith ("The factory presets can't be installed: ")) << fp->getOverlayMessage();
    EXPECT_GT (renderNote (*fp), 0.01f) << "the instrument itself still plays";

    // The first processor goes before the next start, which gets the complete data and finds no
    // preset folder in its way.
    fp.reset();
    start();
    EXPECT_TRUE (presetFolder().getChildFile ("Factory/Init.preset").existsAsFile());
}

TEST_F (StartupFixture, AnUnreadableInstrumentSaysSoInsteadOfLoadingEmpty)
{
    const auto good = EmbeddedInstrumentData::fromLibrary();

    // Drops the last 20 bytes. The size is unsigned, so the embedded tree must be longer than
    // that.
    juce::MemoryBlock truncated (good.presetTree.getData(), good.presetTree.getSize() - 20);
    juce::MemoryBlock garbage (200);
    // The fixed seed gives the same garbage on every run.
    juce::Random (7).fillBitsRandomly (garbage.getData(), garbage.getSize());

    // A frame header that declares 2^40 bytes of content.
    juce::MemoryBlock huge;
    const unsigned char header[] = { 0x28, 0xb5, 0x2f, 0xfd, 0xe0, 0, 0, 0, 0, 0, 1, 0, 0 };
    huge.append (header, sizeof (header));

    for (const auto& frame : { truncated, garbage, huge, juce::MemoryBlock() })
    {
        // A new copy for each frame keeps the rest of the data intact, so the error can only come
        // from the module tree.
        auto data = good;

        // (The toolkit's block assignment copies from null when the source is empty.)
        if (frame.isEmpty())
            data.presetTree.reset();
        else
            data.presetTree = frame;

        auto fp = start (data);
        ASSERT_NE (fp, nullptr);
        EXPECT_EQ (fp->getOverlayState(), (int) OverlayMessageBroadcaster::CustomErrorMessage);
        EXPECT_TRUE (fp->getOverlayMessage().startsWith ("The instrument data can't be loaded: ")) << fp->getOverlayMessage();
        // The intact instrument has one generator; a refused tree must not leave part of it
        // behind.
        EXPECT_EQ (fp->getMainSynthChain()->getHandler()->getNumProcessors(), 0);
    }

    // Here the tree is good and only the external files are garbage: the message differs and the
    // one generator is still there.
    auto data = good;
    data.externalFiles = garbage;
    auto fp = start (data);
    EXPECT_TRUE (fp->getOverlayMessage().startsWith ("The instrument's scripts and fonts can't be loaded: ")) << fp->getOverlayMessage();
    EXPECT_EQ (fp->getMainSynthChain()->getHandler()->getNumProcessors(), 1) << "the module tree still loads";
}

TEST_F (StartupFixture, AMissingPoolIsReportedAndTheOthersStillLoad)
{
    auto data = EmbeddedInstrumentData::fromLibrary();
    data.imagePool.reset();

    auto fp = start (data);
    // Compared as a whole, so the message must name the full path in the app data folder.
    const auto expected = "The file " + FrontendHandler::getAppDataDirectory().getChildFile ("ImageResources.dat").getFullPathName() + " can't be found.";
    EXPECT_EQ (fp->getOverlayState(), (int) OverlayMessageBroadcaster::CustomErrorMessage);
    EXPECT_EQ (fp->getOverlayMessage(), expected);
    EXPECT_GT (renderNote (*fp), 0.01f);
}

TEST_F (StartupFixture, GeneralSettingsAreAppliedAtStartUp)
{
    juce::XmlElement settings ("GLOBAL_SETTINGS");
    settings.setAttribute ("DISK_MODE", 1);
    settings.setAttribute ("MIDI_CHANNELS", 1 << 3);
    settings.setAttribute ("SAMPLES_FOUND", 1);
    // Written before start(), since the settings are applied while the processor is being made.
    ASSERT_TRUE (settings.writeTo (FrontendProcessor::getGeneralSettingsFile()));

    auto fp = start();
    EXPECT_TRUE (fp->getSampleManager().isHardDiskMode());
    // The channel value is a bit mask and must arrive unchanged: 1 << 3 is 8 in the file and 8 in
    // the chain.
    EXPECT_EQ (fp->getMainSynthChain()->getChannelFilterData(), 1 << 3);
    EXPECT_FALSE (fp->isSuspended());
}

TEST_F (StartupFixture, EmbeddedPoolsAreHandedToTheirPools)
{
    // An image pool file with one picture, written by a processor's own pool.
    juce::MemoryBlock imagePool;
    {
        // Lives only in this block, so the writing processor is closed before the second one
        // starts; the pool's bytes stay in imagePool outside.
        auto writer = start();
        const auto png = FrontendHandler::getAppDataDirectory().getChildFile ("logo.png");
        juce::Image image (juce::Image::RGB, 8, 4, true);
        juce::FileOutputStream out (png);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        // The stream is still open when the pool loads the picture, so its buffered bytes must
        // reach the disk first.
        out.flush();

        auto* pools = writer->getSampleManager().getProjectHandler().getPoolCollection();
        const auto handle = pools->getImagePool()->loadFromReference (PoolHelpers::Reference (writer.get(), png.getFullPathName(), FileHandlerBase::Images), LoadStrong);
        ASSERT_TRUE (handle.isValid());
        // The stream's false means that it replaces the block's content rather than appending to
        // it.
        ASSERT_TRUE (pools->getImagePool()->getDataProvider()->writePool (std::make_unique<juce::MemoryOutputStream> (imagePool, false), nullptr).wasOk());
    }

    auto data = EmbeddedInstrumentData::fromLibrary();
    data.imagePool = imagePool;

    auto fp = start (data);
    auto* pools = fp->getSampleManager().getProjectHandler().getPoolCollection();
    EXPECT_EQ (pools->getImagePool()->getDataProvider()->getListOfAllEntries().size(), 1);
    // The MIDI file pool was given nothing, so the picture must not turn up there.
    EXPECT_EQ (pools->getMidiFilePool()->getDataProvider()->getListOfAllEntries().size(), 0);
}

TEST_F (StartupFixture, ThePoolsOutliveTheDataTheProcessorWasMadeFrom)
{
    // The factory is handed the compiled-in data as a temporary. A host's chunk that makes the
    // sampler load its map from the embedded pool again (found by fuzzing) read that data after
    // it was freed.
    auto fp = start();
    // Registers the sampler's state under its id before the chunk is restored, so that the chunk
    // can reach this module.
    fp->getUserPresetHandler().addModuleStateToUserPreset ("Sampler");

    // Whatever reuses the freed memory now writes over it.
    std::vector<std::vector<char>> scribble;

    // Sizes run from 64 to 8192 bytes, 32 blocks of each; i = 10 gives 64 << 2 = 256. The vector
    // stays alive until the test ends, so the blocks keep the memory they took.
    for (int i = 0; i < 256; ++i)
        scribble.emplace_back ((size_t) (64 << (i % 8)), (char) 0x5a);

    juce::MemoryBlock chunk;
    ASSERT_TRUE (juce::File (VELMORA_TEST_DATA_DIR).getChildFile ("hostile/chunk-demo-map-reloaded-from-the-embedded-pool.fuzz").loadFileAsData (chunk));
    fp->setStateInformation (chunk.getData(), (int) chunk.getSize());

    auto* sampler = ProcessorIterator<ModulatorSampler>::getFirst (fp->getMainSynthChain());
    ASSERT_NE (sampler, nullptr);
    EXPECT_GT (sampler->getNumSounds(), 0) << "the map came from the pool";
}
