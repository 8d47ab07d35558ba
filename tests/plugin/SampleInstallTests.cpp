#include "DemoSamples.h"

#include "plugin/FrontendProcessor.h"
#include "plugin/PluginFactory.h"
#include "resources/SampleDataImporter.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "support/sampler/ArchiveWriter.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
/** The demo piano's monolith as 16-bit audio: a short tone at the start of every take. */
std::vector<std::vector<int16_t>> demoPianoAudio()
{
    auto xml = juce::parseXML (instrumentSourceFolder().getChildFile ("SampleMaps/DemoPiano.xml"));
    std::vector<int16_t> audio;

    if (xml == nullptr)
        return { audio };

    for (auto* s : xml->getChildWithTagNameIterator ("sample"))
    {
        const auto offset = (size_t) s->getIntAttribute ("MonolithOffset");
        const auto length = (size_t) s->getIntAttribute ("MonolithLength");
        audio.resize (juce::jmax (audio.size(), offset + length), 0);

        for (size_t i = 0; i < juce::jmin (length, (size_t) 8192); ++i)
            audio[offset + i] = (int16_t) (12000.0 * std::sin (0.06 * (double) i));
    }

    return { audio };
}
} // namespace

TEST (SampleInstall, AnInstalledArchiveIsWhereTheDemoSamplerPlaysFrom)
{
    ScopedTemporaryHome home;
    const auto archive = home.getHome().getChildFile ("Downloads/Velmora Resources 1.0.0.tr1");
    const auto folder = home.getHome().getChildFile ("Sounds/Velmora");
    ASSERT_TRUE (archive.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.createDirectory());

    ArchiveWriter writer;
    writer.metadata().record ("DemoPiano.ch1", "2020-01-01T00:00:00", ArchiveWriter::encodeFlac (demoPianoAudio())).end();
    ASSERT_TRUE (writer.write (archive));

    {
        TestMainController mc;
        ScriptedUserInteraction user;
        user.thenChoose (archive).thenChoose (folder);

        SampleDataImporter importer (&mc);
        ASSERT_TRUE (importer.start());
        ASSERT_TRUE (pumpUntil ([&] { return importer.isFinished(); }, 60000));
        ASSERT_EQ (user.requests.back().title, "Samples imported") << user.requests.back().message;
    }

    EXPECT_EQ (FrontendHandler::getSampleFolderFromLinkFile(), folder);

    std::unique_ptr<FrontendProcessor> fp (dynamic_cast<FrontendProcessor*> (createProcessorFromData (EmbeddedInstrumentData::fromLibrary())));
    ASSERT_NE (fp, nullptr);
    EXPECT_TRUE (fp->getFrontendHandler()->areSamplesLoadedCorrectly());

    fp->prepareToPlay (44100.0, 512);
    juce::AudioSampleBuffer out (2, 512);
    float peak = 0.0f;

    for (int block = 0; block < 8; ++block)
    {
        juce::MidiBuffer midi;

        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

        out.clear();
        fp->processBlock (out, midi);
        peak = juce::jmax (peak, out.getMagnitude (0, 0, 512));
    }

    EXPECT_GT (peak, 0.01f) << "the note plays from the installed monolith";
}
