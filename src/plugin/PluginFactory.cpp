#include "PluginFactory.h"

#include "EmbeddedInstrument.h"
#include "FrontendProcessor.h"
#include "core/controller/OverlayMessageBroadcaster.h"
#include "core/controller/SampleManager.h"
#include "core/controller/UserPresetHelpers.h"
#include "core/diagnostics/InputReport.h"
#include "core/synths/ModulatorSynthChain.h"
#include "resources/DictionaryProviders.h"
#include "resources/FrontendHandler.h"
#include "resources/ZCompressor.h"

namespace tovel
{

namespace
{
template <class Provider>
juce::ValueTree expandTree (const juce::MemoryBlock& frame, juce::String& error)
{
    zstd::ZCompressor<Provider> compressor;
    juce::ValueTree tree;
    const auto r = compressor.expand (frame, tree);

    if (r.failed())
        error = r.getErrorMessage();

    return tree;
}

/** A stream over the pool's bytes (the processor owns it), or null for empty data so that the
    pool file is looked up on disk. */
juce::InputStream* openPool (const juce::MemoryBlock& data)
{
    if (data.isEmpty())
        return nullptr;

    // A copy of its own: the data the processor is made from may go before the processor does
    // (the factory's is a temporary), and the pools read their items from the stream for as
    // long as they live.
    return new juce::MemoryInputStream (data, true);
}

/** The factory presets go into a sibling folder that is renamed only when complete: a failure
    leaves no "User Presets" folder behind, so the next start installs them again, and an
    existing folder (even an empty one) is never touched. */
void installFactoryPresets (const juce::MemoryBlock& frame)
{
    const auto folder = FrontendHandler::getUserPresetDirectory();

    if (folder.isDirectory())
        return;

    juce::String error;
    const auto tree = expandTree<UserPresetDictionaryProvider> (frame, error);

    if (error.isNotEmpty())
        throw "The factory presets can't be installed: " + error;

    const auto partial = folder.getSiblingFile (folder.getFileName() + ".partial");
    partial.deleteRecursively();

    if (partial.createDirectory().failed() || ! UserPresetHelpers::writePresetTreeToFolder (tree, partial) || ! partial.moveFileTo (folder))
    {
        partial.deleteRecursively();
        throw juce::String ("The factory presets can't be written to " + folder.getFullPathName());
    }
}

/** "GeneralSettings.xml", then the sample check. Without the file neither runs and the samples
    count as available. */
void applyGeneralSettings (FrontendProcessor& fp)
{
    auto& handler = fp.getSampleManager().getProjectHandler();
    const bool restored = fp.restoreGlobalSettings();

    for (const auto& error : fp.getUnreadableSettingsFiles())
        InputReport::report (&fp, error, true);

    if (! restored)
        return;

    fp.getSampleManager().setDiskMode (fp.getDiskMode());
    fp.getMainSynthChain()->setChannelFilterData (fp.getMidiChannelMask());

    if (fp.getSamplesFound())
        handler.setAllSampleReferencesCorrect();
    else
        handler.checkAllSampleMaps();
}
} // namespace

EmbeddedInstrumentData EmbeddedInstrumentData::fromLibrary()
{
    namespace e = instrument;

    EmbeddedInstrumentData d;
    d.presetTree.replaceAll (e::presetTree, e::presetTreeSize);
    d.externalFiles.replaceAll (e::externalFiles, e::externalFilesSize);
    d.userPresets.replaceAll (e::userPresets, e::userPresetsSize);
    d.imagePool.replaceAll (e::imagePool, e::imagePoolSize);
    d.audioPool.replaceAll (e::audioPool, e::audioPoolSize);
    d.sampleMapPool.replaceAll (e::sampleMapPool, e::sampleMapPoolSize);
    d.midiPool.replaceAll (e::midiPool, e::midiPoolSize);
    return d;
}

juce::AudioProcessor* createProcessorFromData (const EmbeddedInstrumentData& data)
{
    juce::String presetError, externalError;
    const auto presetTree = expandTree<PresetDictionaryProvider> (data.presetTree, presetError);
    const auto externalFiles = expandTree<JavascriptDictionaryProvider> (data.externalFiles, externalError);

    auto fp = std::make_unique<FrontendProcessor> (presetTree.isValid() ? presetTree : juce::ValueTree ("Processor"),
                                                   openPool (data.imagePool),
                                                   openPool (data.audioPool),
                                                   openPool (data.sampleMapPool),
                                                   openPool (data.midiPool),
                                                   externalFiles.isValid() ? externalFiles : juce::ValueTree ("ExternalFiles"));

    // An instrument that can't be read must say so instead of loading silently as an empty one.
    if (presetError.isNotEmpty())
        fp->postOverlayMessage (OverlayMessageBroadcaster::CustomErrorMessage, "The instrument data can't be loaded: " + presetError);
    else if (externalError.isNotEmpty())
        fp->postOverlayMessage (OverlayMessageBroadcaster::CustomErrorMessage, "The instrument's scripts and fonts can't be loaded: " + externalError);

    try
    {
        installFactoryPresets (data.userPresets);
        applyGeneralSettings (*fp);
        fp->getSampleManager().getProjectHandler().checkSampleAvailability();
    }
    catch (const juce::String& error)
    {
        fp->postOverlayMessage (OverlayMessageBroadcaster::CustomErrorMessage, error);
    }

    return fp.release();
}

juce::AudioProcessor* createVelmoraProcessor()
{
    return createProcessorFromData (EmbeddedInstrumentData::fromLibrary());
}

} // namespace tovel
