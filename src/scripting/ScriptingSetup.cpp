/*
 * Makes the script-backed processors known to the module registry and gives a controller the
 * services that scripts run on. The two functions share no state: registerTypes works through
 * static registry calls and needs no controller, while installServices acts only on the controller
 * it is given.
 */
#include "scripting/ScriptingSetup.h"

#include "core/controller/MainController.h"
#include "core/factories/ModuleRegistry.h"
#include "core/threading/ThreadPriorities.h"
#include "scripting/api/DspFactory.h"
#include "scripting/hardcoded/Arpeggiator.h"
#include "scripting/hardcoded/CCSwapper.h"
#include "scripting/hardcoded/CCToNoteProcessor.h"
#include "scripting/hardcoded/ChannelFilterScriptProcessor.h"
#include "scripting/hardcoded/ChannelSetterScriptProcessor.h"
#include "scripting/hardcoded/LegatoProcessor.h"
#include "scripting/hardcoded/MuteAllScriptProcessor.h"
#include "scripting/hardcoded/ReleaseTriggerScriptProcessor.h"
#include "scripting/processors/JavascriptEnvelopeModulator.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/JavascriptPolyphonicEffect.h"
#include "scripting/processors/JavascriptSynthesiser.h"
#include "scripting/processors/JavascriptThreadPool.h"
#include "scripting/processors/JavascriptTimeVariantModulator.h"
#include "scripting/processors/JavascriptVoiceStartModulator.h"

namespace tovel
{

void ScriptingSetup::registerTypes()
{
    using R = ModuleRegistry;
    using F = R::Family;

    // The factory helper varies with the class, so a new line needs the one that fits. The master
    // effect and the MIDI processor go through plain, the synthesiser and the polyphonic effect
    // through withVoices, and the three modulators through a helper with a mode.
    R::add (F::SoundGenerator, "ScriptSynth", R::withVoices<JavascriptSynthesiser>);
    R::add (F::Effect, "ScriptFX", R::plain<JavascriptMasterEffect>);
    R::add (F::Effect, "PolyScriptFX", R::withVoices<JavascriptPolyphonicEffect>);
    R::add (F::MidiProcessor, "ScriptProcessor", R::plain<JavascriptMidiProcessor>);
    R::add (F::VoiceStartModulator, "ScriptVoiceStartModulator", R::withVoicesAndMode<JavascriptVoiceStartModulator>);
    R::add (F::TimeVariantModulator, "ScriptTimeVariantModulator", R::withMode<JavascriptTimeVariantModulator>);
    R::add (F::Envelope, "ScriptEnvelopeModulator", R::withVoicesAndMode<JavascriptEnvelopeModulator>);

    // The registered name is not always the class name: "CC2Note" stands for CCToNoteProcessor and
    // "MidiMuter" for MuteAllScriptProcessor.
    R::add (F::HardcodedScript, "LegatoWithRetrigger", R::withOwnerSynth<LegatoProcessor>);
    R::add (F::HardcodedScript, "CCSwapper", R::withOwnerSynth<CCSwapper>);
    R::add (F::HardcodedScript, "ReleaseTrigger", R::withOwnerSynth<ReleaseTriggerScriptProcessor>);
    R::add (F::HardcodedScript, "CC2Note", R::withOwnerSynth<CCToNoteProcessor>);
    R::add (F::HardcodedScript, "ChannelFilter", R::withOwnerSynth<ChannelFilterScriptProcessor>);
    R::add (F::HardcodedScript, "ChannelSetter", R::withOwnerSynth<ChannelSetterScriptProcessor>);
    R::add (F::HardcodedScript, "MidiMuter", R::withOwnerSynth<MuteAllScriptProcessor>);
    R::add (F::HardcodedScript, "Arpeggiator", R::withOwnerSynth<Arpeggiator>);
}

void ScriptingSetup::installServices (MainController& mc)
{
    // Started before it is installed: the kill-state handler takes the thread's id then.
    auto pool = std::make_unique<JavascriptThreadPool> (&mc);
    // The thread may already be running while the controller does not have the pool yet. The start
    // cannot move below the install, because the move there leaves this pointer null.
    pool->startThread (toThreadPriority (MainController::scriptThreadPriority));
    mc.installService (std::move (pool));

    // Handed over as a raw pointer; this function keeps no reference to the loader.
    mc.setScriptingLibraryLoader (new DspFactory::LibraryLoader());
}

} // namespace tovel
