/*
 * Runs the finished instrument inside a host. The constructor builds the module tree from the
 * preset and the embedded resources, compiles the scripts and derives the host parameters from
 * them; afterwards the host's audio calls go to the block renderer. The state travels as a
 * "ControlData" tree, written by createControlData and, once setStateInformation has checked it,
 * read back by restoreControlData. The editor count and the state restore share one suspend flag
 * and timer, which decide whether the interface timers run.
 */
#include "FrontendProcessor.h"

#include "core/EngineCapacities.h"
#include "core/controller/CompilableScript.h"
#include "core/controller/HostBlockRenderer.h"
#include "core/controller/MacroManager.h"
#include "core/controller/ProductInfo.h"
#include "core/controller/SampleManager.h"
#include "core/controller/TovelSettingsData.h"
#include "core/controller/UserPresetHandler.h"
#include "core/controller/UserPresetHelpers.h"
#include "core/diagnostics/InputReport.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "plugin/EngineSetup.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "scripting/components/ScriptedControlAudioParameter.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tools/DeviceTypeInfo.h"
#include "tools/FileTools.h"
#include "tools/ValueTreeBase64.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "ui/frontend/FrontendProcessorEditor.h"

namespace tovel
{

namespace
{
constexpr const char* productName = ProductInfo::productName;
// Time between raising the suspend flag and the timer's first tick. An editor closed and reopened
// within half a second stops the timer before it ticks, so nothing is suspended in between.
constexpr int suspendDelayMs = 500;

/** A user-preset path from a state chunk is taken only when it names a preset file inside the
    user-preset folder: a chunk must not point the engine at arbitrary files. */
bool isAcceptableUserPresetPath (const juce::String& path)
{
    // Tested before a juce::File is made, as that class expects an absolute path.
    if (! juce::File::isAbsolutePath (path))
        return false;

    const juce::File f (path);
    return f.hasFileExtension (".preset") && isInsideFolder (f, FrontendHandler::getUserPresetDirectory());
}
} // namespace

// Takes over the four streams, each of which may be null; the two trees stay the caller's. The
// steps build on each other: services, master chain, settings, pools, module tree, scripts, then
// what is attached to the scripts' controls.
FrontendProcessor::FrontendProcessor (const juce::ValueTree& presetTree,
                                      juce::InputStream* imageData,
                                      juce::InputStream* audioData,
                                      juce::InputStream* sampleMapData,
                                      juce::InputStream* midiData,
                                      const juce::ValueTree& externalFiles)
    : PluginParameterAudioProcessor (productName, BusesProperties().withOutput ("Channel 1+2", juce::AudioChannelSet::stereo(), true))
{
    // The services of the layers above the engine core come first, as every later step uses them.
    EngineSetup::installAllServices (*this);

    // The macro manager gets a raw pointer, so the chain has to exist first and this object keeps
    // owning it.
    synthChain = std::make_unique<ModulatorSynthChain> (this, "Master Chain", masterChainVoices);
    getMacroManager().setMacroChain (synthChain.get());

    DeviceTypeInfo::setCurrentDeviceType (0);

    auto data = std::make_unique<TovelSettings::Data> (this);
    data->loadSettingsFiles();
    setSettingsData (std::move (data));
    setFixedTempoSource (getFixedTempoSource());

    // The pools are filled before the module tree is restored, so that modules referring to pooled
    // data find it in place.
    loadEmbeddedPool (imageData, PoolType::Images, "ImageResources.dat");
    loadEmbeddedPool (audioData, PoolType::AudioFiles, "AudioResources.dat");
    loadEmbeddedPool (sampleMapData, PoolType::SampleMaps, "SampleMapResources.dat");
    loadEmbeddedPool (midiData, PoolType::MidiFiles, "MidiFilesResources.dat");

    getExpansionHandler().setExpansionType ("Disabled");

    setExternalScriptData (externalFiles.getChildWithName ("ExternalScripts"));

    const auto fonts = externalFiles.getChildWithName ("CustomFonts");

    if (fonts.isValid())
    {
        // A ValueTree is a handle to shared data; the deep copy keeps later changes to the
        // caller's tree out of this one.
        getCustomFontTree() = fonts.createCopy();

        for (const auto& font : fonts)
        {
            // A missing "Data" property gives a void value, which is not binary and so ends the
            // list as well.
            const auto fontData = font.getProperty ("Data");

            // Fonts are read in order; data that is not binary ends the list.
            if (! fontData.isBinaryData())
                break;

            // An empty block is skipped without ending the list. A font without "FontId" is added
            // under an empty name.
            if (auto* block = fontData.getBinaryData(); block != nullptr && block->getSize() > 0)
                addCustomFont (font.getProperty ("FontId", juce::String()).toString(),
                               juce::Typeface::createSystemTypefaceFor (block->getData(), block->getSize()));
        }
    }

    const auto docs = externalFiles.getChildWithName ("MarkdownDocs");

    if (docs.isValid())
        getDocumentationTree() = docs.createCopy();

    synthChain->assignId (presetTree.getProperty ("ID", "Master Chain").toString());

    getSampleManager().setPreloadHeldBack (true);
    // While this is set, restoring a module leaves its script uncompiled. The loop below compiles
    // the scripts once the whole tree stands, so a script can refer to a module restored after its
    // own.
    setDeferringCompilation (true);
    synthChain->restoreFromValueTree (presetTree);
    setDeferringCompilation (false);

    {
        // Held across the whole loop, so that nothing needing the script lock gets in between two
        // compilations.
        LockHelpers::ScopedEngineLock sl (this, LockHelpers::Type::ScriptLock);
        ProcessorIterator<CompilableScript> iter (synthChain.get());

        while (auto* jp = iter.getNext())
        {
            jp->rebuildInterface();
            jp->compileScript();
        }
    }

    const auto automation = presetTree.getChildWithName ("MidiAutomation");

    if (automation.isValid())
        getMidiControlAutomationHandler().restoreFromValueTree (automation);

    synthChain->loadMacrosFromValueTree (presetTree, true);

    // Has to follow the compilation, because the parameters are made from the components found in
    // the scripts' content. Done in the constructor, it completes the list before the host gets
    // the object.
    createHostParameters();

    // The rate is 0 until the host has set one; the preparation is then left to prepareToPlay.
    if (getSampleRate() > 0.0)
        synthChain->prepareToPlay (getSampleRate(), getBlockSize());

    cancelPendingAllNotesOff();

    // No editor is open yet, so the suspension is scheduled as after the last one closes. An
    // editor opened sooner cancels it in incActiveEditors.
    suspendUpdater.shouldBeSuspended = true;
    suspendUpdater.startTimer (suspendDelayMs);

    // Given up as the last step, when the object is complete.
    MessageThreadExclusion::release();
}

// Goes from users to used: registered objects are told first, then the engine's threads stop, and
// the modules are deleted last.
FrontendProcessor::~FrontendProcessor()
{
    // Held until the last base is gone (see MessageThreadExclusion).
    MessageThreadExclusion::acquire();

    notifyShutdownToRegisteredObjects();

    getKillStateHandler().setCurrentState (KillStateHandler::State::ShuttingDown);
    setShuttingDown (true);

    setSamplesFound (getSampleManager().getProjectHandler().areSamplesLoadedCorrectly());

    // Has to come before the modules are deleted, or an engine thread could still be working on
    // one.
    stopEngineThreads();

    // Copied out of the chain while it exists; the reset at the end deletes it.
    setMidiChannelMask (synthChain->getChannelFilterData());

    // No queued rebuild notice may reach a dying module.
    {
        ProcessorIterator<Processor> iter (synthChain.get());

        while (auto* p = iter.getNext())
            p->clearRebuildPending();
    }

    // Directly on this thread: the shutting-down flag is set, so the modules go at once and their
    // delete listeners hear of it while everything they may look at still exists.
    clearPreset();

    // Stopped before the chain goes, because a change of the suspend state walks the chain's
    // modules.
    suspendUpdater.stopTimer();
    synthChain.reset();
}

// Host parameters are numbered in the order they are added: module by module, then by component
// index. If a front script has components 0, 1 and 2 and just 0 and 2 qualify, they become the
// first and second parameter, the second still holding component index 2. Reordering this walk
// would renumber the parameters that hosts have stored automation for.
void FrontendProcessor::createHostParameters()
{
    try
    {
        ProcessorIterator<JavascriptMidiProcessor> iter (synthChain.get());

        while (auto* jmp = iter.getNext())
        {
            if (! jmp->isFront())
                continue;

            auto* content = jmp->getScriptingContent();

            for (int i = 0; i < content->getNumComponents(); ++i)
            {
                auto* c = content->getComponentByIndex (i);

                if (c == nullptr || ! (bool) c->getPropertyValue ("isPluginParameter") || ! c->supportsAutomation())
                    continue;

                // The processor takes ownership of the parameter.
                addParameter (new ScriptedControlAudioParameter (c, this, jmp, i));
            }
        }
    }
    catch (const juce::String& error)
    {
        // The remaining parameters are not created; start-up goes on.
        juce::Logger::writeToLog ("Host parameters: " + error);
    }
}

//==============================================================================
const juce::String FrontendProcessor::getName() const
{
    return productName;
}

void FrontendProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    auto& renderer = getHostBlockRenderer();

    // This host is known to vary its block length from call to call, so fixed blocks are switched
    // on for it. That has to happen before the branch below asks for the mode.
    if (juce::PluginHostType().isFruityLoops())
        renderer.setUsesFixedBlocks (true);

    renderer.resetGrid();

    // Blocks off the 8-sample grid are rendered in whole groups of 8 (HostBlockRenderer): the
    // engine prepares for the largest such group.
    if (renderer.usesFixedBlocks())
        renderer.prepare (samplesPerBlock, sampleRate);
    else
        MainController::prepareToPlay (sampleRate, samplesPerBlock > 0 ? HostBlockRenderer::getGridBlockSize (juce::jmin (samplesPerBlock, maxHostBlockSize)) : samplesPerBlock);

    // Reported as the engine reports the size it is given: the user learns what the host sends.
    reportBlockSize (samplesPerBlock);
}

void FrontendProcessor::processBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
{
    getHostBlockRenderer().process (buffer, midi);
}

// Bypass gives silence. Incoming MIDI is dropped so that no note starts meanwhile, and sounding
// notes are ended so that none hangs when the bypass is lifted.
void FrontendProcessor::processBlockBypassed (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    midi.clear();
    allNotesOff (false);
}

void FrontendProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    // The base class records the flag for the host side; the sample manager is told separately, as
    // it does not learn of it from there.
    juce::AudioProcessor::setNonRealtime (isNonRealtime);
    getSampleManager().setNonRealtime (isNonRealtime);
}

juce::AudioProcessorEditor* FrontendProcessor::createEditor()
{
    // The host deletes the editor; nothing here keeps a pointer to it.
    return new FrontendProcessorEditor (*this);
}

const juce::String FrontendProcessor::getInputChannelName (int channelIndex) const
{
    return channelIndex == 1 ? "Right" : "Left";
}

const juce::String FrontendProcessor::getOutputChannelName (int channelIndex) const
{
    return channelIndex == 1 ? "Right" : "Left";
}

bool FrontendProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // Emptiness is tested first, as there is no element 0 to refer to otherwise. Just the first
    // bus of each direction is judged: no input with stereo out passes, mono in with stereo out
    // does not, and a disabled input bus counts 0 channels and fails too.
    const bool stereoOut = ! layout.outputBuses.isEmpty() && layout.outputBuses.getReference (0).size() == 2;

    // The instrument's own layout (no input, stereo out) and a stereo in/out layout.
    if (layout.inputBuses.isEmpty())
        return stereoOut;

    return stereoOut && layout.inputBuses.getReference (0).size() == 2;
}

//==============================================================================
void FrontendProcessor::incActiveEditors()
{
    // The first editor wakes the timers at once, without the delay used for suspending. A second
    // one finds the count at 1 and is merely counted.
    if (numActiveEditors == 0)
    {
        suspendUpdater.stopTimer();
        suspendUpdater.shouldBeSuspended = false;
        propagateSuspendState();
    }

    ++numActiveEditors;
}

void FrontendProcessor::decActiveEditors()
{
    // Kept from going below 0 by an unmatched call: at -1 the next editor would fail the test for
    // 0 in incActiveEditors and open with its timers asleep.
    numActiveEditors = juce::jmax (0, numActiveEditors - 1);

    if (numActiveEditors == 0)
    {
        // The flag is merely a wish at this point; propagateSuspendState is what carries it to the
        // modules and the updater.
        suspendUpdater.shouldBeSuspended = true;
        suspendUpdater.startTimer (suspendDelayMs);
    }
}

void FrontendProcessor::propagateSuspendState()
{
    const bool shouldBeSuspended = suspendUpdater.shouldBeSuspended;
    auto* updater = getGlobalUIUpdater();

    // The updater's own state stands for that of all the managers, so they hear of a change once
    // and a repeated call costs no walk through the tree.
    if (updater->isSuspended() == shouldBeSuspended)
        return;

    {
        ProcessorIterator<Processor> iter (synthChain.get());

        while (auto* p = iter.getNext())
            if (auto* manager = dynamic_cast<SuspendableTimer::Manager*> (p))
                manager->onSuspendStateChange (shouldBeSuspended);
    }

    updater->suspendTimer (shouldBeSuspended);
}

void FrontendProcessor::loadEmbeddedPool (juce::InputStream* stream, PoolType type, const juce::String& fileName)
{
    // Owned from here on, so the stream is deleted on each way out, also when there is no pool
    // collection to receive it.
    std::unique_ptr<juce::InputStream> data (stream);

    if (data == nullptr)
    {
        // Without an embedded stream the data comes from a file in the app-data folder: a null
        // imageData leads to "ImageResources.dat". If that cannot be opened either, the user gets
        // a message, the pool stays as it is and start-up continues.
        const auto file = FrontendHandler::getAppDataDirectory().getChildFile (fileName);

        data = openRegularFile (file);

        if (data == nullptr)
        {
            postOverlayMessage (OverlayMessageBroadcaster::CustomErrorMessage, "The file " + file.getFullPathName() + " can't be found.");
            return;
        }
    }

    // The pool types number the pool slots of the file handler's collection.
    if (auto* pools = getSampleManager().getProjectHandler().getPoolCollection())
        pools->restorePool ((int) type, std::move (data));
}

//==============================================================================
juce::ValueTree FrontendProcessor::createControlData()
{
    // Not while a preset load on the loading thread restores the same modules and tables.
    const UserPresetHandler::ScopedStateRead reading (getUserPresetHandler());
    // The property and child names are the contract with restoreControlData: a name changed on one
    // side alone makes that side fall back to its default.
    juce::ValueTree v ("ControlData");

    // Left out when no expansion is active; the restore then looks up an empty name.
    if (auto* e = getExpansionHandler().getCurrentExpansion())
        v.setProperty ("CurrentExpansion", e->getName(), nullptr);

    v.setProperty ("MidiChannelFilterData", synthChain->getChannelFilterData(), nullptr);
    v.setProperty ("Program", currentProgram, nullptr);
    v.setProperty ("HostTempo", getFixedTempo(), nullptr);
    v.setProperty ("UserPreset", getUserPresetHandler().getCurrentlyLoadedFile().getFullPathName(), nullptr);

    auto modules = UserPresetHelpers::exportModuleStates (this);

    if (modules.getNumChildren() > 0)
        v.addChild (modules, -1, nullptr);

    v.addChild (getMidiControlAutomationHandler().exportAsValueTree(), -1, nullptr);

    juce::ValueTree interfaceData ("InterfaceData");

    if (auto* midiChain = synthChain->getMidiProcessorChain())
    {
        // Looks at the master chain's own MIDI chain, unlike createHostParameters, which walks the
        // whole module tree.
        for (int i = 0; i < midiChain->getHandler()->getNumProcessors(); ++i)
        {
            if (auto* jmp = dynamic_cast<JavascriptMidiProcessor*> (midiChain->getHandler()->getProcessor (i)))
            {
                if (jmp->isFront())
                {
                    auto content = jmp->exportContentValues();
                    // The id is the key by which the restore finds these values again, so a script
                    // module renamed since then keeps its current values.
                    content.setProperty ("Processor", jmp->getId(), nullptr);
                    interfaceData.addChild (content, -1, nullptr);
                }
            }
        }
    }

    v.addChild (interfaceData, -1, nullptr);
    v.addChild (getMidiControlAutomationHandler().getMPEData().exportAsValueTree(), -1, nullptr);
    return v;
}

void FrontendProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The false makes the stream replace what the block held. The block is trimmed to the written
    // size when the stream is destroyed at the end of the function.
    juce::MemoryOutputStream out (destData, false);
    createControlData().writeToStream (out);
}

void FrontendProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A host hands back whatever it stored: a chunk that is not one of ours is refused with a
    // reason the editor shows, and the state the plug-in has stays as it is.
    const auto refuse = [this] (const juce::String& reason) { InputReport::report (this, "The host's saved state was not restored: " + reason, true); };
    // A null pointer or a size of 0 or less counts as empty. Testing the sign before the cast
    // matters: -1 as a size_t would be a huge number.
    const auto numBytes = data != nullptr && sizeInBytes > 0 ? (size_t) sizeInBytes : 0;

    if (numBytes == 0)
        return refuse ("it is empty");

    // Tested before parsing, so that an oversized chunk costs no time or memory in the reader.
    if (numBytes > (size_t) EngineCapacities::maxStateChunkBytes)
        return refuse ("it has " + juce::String ((juce::int64) numBytes) + " bytes, more than the " + juce::String (EngineCapacities::maxStateChunkBytes / (1024 * 1024)) + " MB a state may take");

    const auto tree = ValueTreeBase64::readBinaryTree (data, numBytes);

    if (! tree.isValid())
        return refuse ("its " + juce::String ((juce::int64) numBytes) + " bytes are damaged, cut off or nested too deep");

    if (! tree.hasType ("ControlData"))
        return refuse ("it is a " + tree.getType().toString().quoted() + " tree, not the plug-in's \"ControlData\"");

    // The last check before anything is changed: a refusal after this point would leave the state
    // half restored.
    if (const auto bounds = UserPresetHelpers::checkStoredCounts (tree); bounds.failed())
        return refuse (bounds.getErrorMessage());

    restoreControlData (tree);
}

void FrontendProcessor::restoreControlData (const juce::ValueTree& v)
{
    // A preset load on the loading thread restores the same modules: finish or drop it first.
    const UserPresetHandler::ScopedStateRestore restoring (getUserPresetHandler());

    // True without an open editor, whether the timers already sleep or the delay is still running.
    // They are woken for the restore and scheduled for suspension again at the end.
    const bool resumedTimers = suspendUpdater.shouldBeSuspended;

    if (resumedTimers)
    {
        suspendUpdater.shouldBeSuspended = false;
        propagateSuspendState();
    }

    auto& ksh = getKillStateHandler();
    // The previous value is put back at the end, so a restore running inside another one does not
    // clear the flag too early.
    const bool wasRestoring = ksh.isStateRestoring();
    ksh.setStateRestoring (true);

    auto& expansions = getExpansionHandler();
    expansions.setCurrentExpansion (expansions.getExpansionFromName (v.getProperty ("CurrentExpansion", juce::String()).toString()));

    currentProgram = v.getProperty ("Program", 0);

    getMidiControlAutomationHandler().restoreFromValueTree (v.getChildWithName ("MidiAutomation"));

    // -1 stands for a state without a mask: the controller is given it, while the chain keeps the
    // filter it has.
    const int channelMask = v.getProperty ("MidiChannelFilterData", -1);
    setMidiChannelMask (channelMask);

    if (channelMask != -1)
        synthChain->setChannelFilterData (channelMask);

    setFixedTempo (v.getProperty ("HostTempo", -1.0));

    UserPresetHelpers::restoreModuleStates (this, v);

    const auto presetPath = v.getProperty ("UserPreset", juce::String()).toString();

    // A path that is not accepted is passed over: the current preset file stays as it was and the
    // rest of the state is still restored.
    if (presetPath.isNotEmpty() && isAcceptableUserPresetPath (presetPath))
        getUserPresetHandler().setCurrentlyLoadedFile (juce::File (presetPath));

    const auto interfaceData = v.getChildWithName ("InterfaceData");

    if (auto* midiChain = synthChain->getMidiProcessorChain())
    {
        for (int i = 0; i < midiChain->getHandler()->getNumProcessors(); ++i)
        {
            if (auto* jmp = dynamic_cast<JavascriptMidiProcessor*> (midiChain->getHandler()->getProcessor (i)))
            {
                if (! jmp->isFront())
                    continue;

                const auto content = interfaceData.getChildWithProperty ("Processor", jmp->getId());

                // A script without saved values, or a state without "InterfaceData", leaves the
                // controls as they are.
                if (content.isValid())
                    jmp->restoreContentValues (content);
            }
        }
    }

    const auto mpe = v.getChildWithName ("MPEData");

    // A state without MPE data resets the settings, so that those of the state before do not
    // linger.
    if (mpe.isValid())
        getMidiControlAutomationHandler().getMPEData().restoreFromValueTree (mpe);
    else
        getMidiControlAutomationHandler().getMPEData().reset();

    // Raises the flag again with a fresh delay, which gives the interface half a second to show
    // the restored values.
    if (resumedTimers)
    {
        suspendUpdater.shouldBeSuspended = true;
        suspendUpdater.startTimer (suspendDelayMs);
    }

    ksh.setStateRestoring (wasRestoring);
}

} // namespace tovel
