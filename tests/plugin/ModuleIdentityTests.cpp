// The type identifier, display name and description of every module kind, byte for byte,
// against the modules the registries build (stored presets and scripts name the type ids).

#include "core/factories/EffectProcessorChainFactoryType.h"
#include "core/factories/MidiProcessorFactoryType.h"
#include "core/factories/ModulatorChainFactoryType.h"
#include "core/factories/ModulatorSynthChainFactoryType.h"
#include "support/TestProcessors.h"
#include "support/TestSoundGenerator.h"

#include <memory>
#include <set>

using namespace tovel;
using namespace velmora::test;

namespace
{
// One row of the expected table, filled by position. All four fields have the same type, so a row
// with two strings exchanged, or a field moved in this struct, still compiles and shows up only as
// a failing comparison.
struct Identity
{
    // Only labels failure messages; it is never compared with a module. It can differ from the
    // type id: the class GainEffect has the id SimpleGain.
    const char* className;
    // The key of the row: it finds the registry, builds the module, and is then compared with what
    // the module reports and what it stores. It has to be unique within the table.
    const char* typeId;
    // Compared in two places, the registry's entry and the built module, so both have to hold the
    // same text. Unlike the type id it is not checked for being unique.
    const char* name;
    // Matched exactly, odd spelling and trailing blanks included, so a text changed in a module
    // has to be changed here too.
    const char* description;
};

// clang-format off
const Identity identities[] = {
    { "Transposer", "Transposer", "Transposer", "Transposes all midi note messages by the specified amount." },
    { "MPEModulator", "MPEModulator", "MPE Modulator", "A modulator that uses MPE messages to create a polyphonic modulation signal." },
    { "CCDucker", "CCDucker", "CC Ducker", "deprecated" },
    { "CCEnvelope", "CCEnvelope", "Midi CC Attack Envelope", "deprecated" },
    { "ArrayModulator", "ArrayModulator", "Array Modulator", "Creates a modulation signal from an array (note-number based)." },
    { "GlobalTimeVariantModulator", "GlobalTimeVariantModulator", "Global Time Variant Modulator", "A modulator that connects to a global TimeVariantModulator (eg. LFO)." },
    { "GlobalStaticTimeVariantModulator", "GlobalStaticTimeVariantModulator", "Global Static Time Variant Modulator", "A voice start modulator that connects to a global TimeVariantModulator (eg. LFO)." },
    { "GlobalVoiceStartModulator", "GlobalVoiceStartModulator", "Global Voice Start Modulator", "A modulator that connects to a global VoiceStartModulator (eg. Velocity)." },
    { "VelocityModulator", "Velocity", "Velocity Modulator", "Creates a modulation value from the velocity of a incoming message." },
    { "TableEnvelope", "TableEnvelope", "Table Envelope", "A Envelope that uses two Tables for the attack and release time." },
    { "PitchwheelModulator", "PitchWheel", "Pitch Wheel Modulator", "Creates a monophonic modulation signal from the pitch-wheel" },
    { "AhdsrEnvelope", "AHDSR", "AHDSR Envelope", "A envelope modulator with five states" },
    { "KeyModulator", "KeyNumber", "Notenumber Modulator", "Creates a modulation value based on the note-number." },
    { "SimpleEnvelope", "SimpleEnvelope", "Simple Envelope", "The most simple envelope (only attack and release)." },
    { "RandomModulator", "Random", "Random Modulator", "Creates a random modulation value at voice start." },
    { "MacroModulator", "MacroModulator", "Macro Control Modulator", "A Modulator that enhances the macro control system." },
    { "AudioFileEnvelope", "AudioFileEnvelope", "Audio File Envelope", "deprecated" },
    { "LfoModulator", "LFO", "LFO Modulator", "A LFO Modulator modulates the signal with a low frequency" },
    { "ControlModulator", "MidiController", "Midi Controller", "Creates a modulation signal from MIDI-CC messages." },
    { "ConstantModulator", "Constant", "Constant", "creates a constant modulation signal (1.0)." },
    { "Arpeggiator", "Arpeggiator", "Arpeggiator", "A arpeggiator module" },
    { "MuteAllScriptProcessor", "MidiMuter", "MidiMuter", "Mutes the incoming note-on messages, but leaves everything else through." },
    { "ChannelSetterScriptProcessor", "ChannelSetter", "MIDI Channel Setter", "Changes the MIDI channel of every incoming message." },
    { "ChannelFilterScriptProcessor", "ChannelFilter", "MIDI Channel Filter", "Filters messages that do not fit the given channel." },
    { "CCToNoteProcessor", "CC2Note", "MIDI CC to Note Generator", "deprecated" },
    { "ReleaseTriggerScriptProcessor", "ReleaseTrigger", "Release Trigger", "Allows release trigger functionality with a time variant decrease of the velocity. " },
    { "CCSwapper", "CCSwapper", "CC Swapper", "Swaps two control change numbers." },
    { "LegatoProcessor", "LegatoWithRetrigger", "Legato with Retrigger", "Enables monophonic mode and retriggers the pressed key if there was a key release. " },
    { "JavascriptMidiProcessor", "ScriptProcessor", "Script Processor", "MIDI Processor that allows scripting." },
    { "MidiPlayer", "MidiPlayer", "MIDI Player", "A player for MIDI sequences." },
    { "JavascriptSynthesiser", "ScriptSynth", "Plexa Syntesiser", "A polyphonic scriptable synthesiser." },
    { "JavascriptPolyphonicEffect", "PolyScriptFX", "Polyphonic Script FX", "A polyphonic scriptable audio effect." },
    { "JavascriptMasterEffect", "ScriptFX", "Script FX", "A scriptable audio effect." },
    { "JavascriptEnvelopeModulator", "ScriptEnvelopeModulator", "Script Envelope Modulator", "Creates a scriptable polyphonic modulation signal." },
    { "JavascriptTimeVariantModulator", "ScriptTimeVariantModulator", "Script Time Variant Modulator", "Creates a scriptable monophonic modulation signal." },
    { "JavascriptVoiceStartModulator", "ScriptVoiceStartModulator", "Script Voice Start Modulator", "Creates a scriptable modulation value at the start of the voice." },
    { "AudioLooper", "AudioLooper", "Audio Loop Player", "Plays a single audio sample." },
    { "WavetableSynth", "WavetableSynth", "Wavetable Synthesiser", "A two-dimensional wavetable synthesiser." },
    { "WaveSynth", "WaveSynth", "Waveform Generator", "A waveform generator based on BLIP synthesis of common synthesiser waveforms." },
    { "NoiseSynth", "Noise", "Noise Generator", "A simple noise generator." },
    { "SineSynth", "SineSynth", "Sine Wave Generator", "A sine wave generator" },
    { "MacroModulationSource", "MacroModulationSource", "Macro Modulation Source", "A container that processes Modulator instances that can be used as modulation sources for the macro control system" },
    { "GlobalModulatorContainer", "GlobalModulatorContainer", "Global Modulator Container", "A container that processes Modulator instances that can be used at different locations." },
    { "SlotFX", "SlotFX", "Effect Slot", "A placeholder for another effect that can be swapped dynamically." },
    { "PolyshapeFX", "PolyshapeFX", "Polyshape FX", "A polyphonic wave shaper." },
    { "ShapeFX", "ShapeFX", "Shape FX", "A general purpose waveshaper effect. " },
    { "AnalyserEffect", "Analyser", "Analyser", "A audio analysis module" },
    { "AudioProcessorWrapper", "AudioProcessorWrapper", "Plugin Wrapper", "deprecated" },
    { "SaturatorEffect", "Saturator", "Saturator", "deprecated" },
    { "DynamicsEffect", "Dynamics", "Dynamics", "A general purpose dynamics processor based on chunkware's SimpleCompressor" },
    { "ConvolutionEffect", "Convolution", "Convolution Reverb", "A convolution reverb effect." },
    { "GainCollector", "GainCollector", "Gain Collector", "deprecated" },
    { "PhaseFX", "PhaseFX", "Phase FX", "A general purpose phase effect used for phasers." },
    { "ChorusEffect", "Chorus", "Chorus", "A simple chorus effect." },
    { "GainEffect", "SimpleGain", "Simple Gain", "A utility effect that allows smooth gain changes, static delays and panning." },
    { "MidiMetronome", "MidiMetronome", "MidiMetronome", "A simple metronome that connects to a MIDI player." },
    { "EmptyFX", "EmptyFX", "Empty", "A simple effect that does nothing." },
    { "DelayEffect", "Delay", "Delay", "A stereo delay effect" },
    { "SimpleReverbEffect", "SimpleReverb", "Simple Reverb", "a algorithmic reverb based on Freeverb." },
    { "StereoEffect", "StereoFX", "Stereo FX", "A polyphonic stereo panner." },
    { "CurveEq", "CurveEq", "Parametriq EQ", "A parametric EQ with a variable amount of filter bands." },
    { "HarmonicMonophonicFilter", "HarmonicFilterMono", "Harmonic Filter Monophonic", "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of the last played note" },
    { "HarmonicFilter", "HarmonicFilter", "Harmonic Filter", "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of each note" },
    { "PolyFilterEffect", "PolyphonicFilter", "Filter", "The filter module of TOVEL." },
    { "RouteEffect", "RouteFX", "Routing Matrix", "A signal chain tool that allows to duplicate and send the signal to other channels to build AUX signal paths." },

    // The degrade effect and the limiter, named outside the table.
    { "MdaDegradeEffect", "Degrade", "Degrade", "deprecated" },
    { "MdaLimiterEffect", "Limiter", "Limiter", "deprecated" },
};
// clang-format on

struct ModuleIdentity : public ::testing::Test
{
    // Declared before the members below because they are built from it: members are constructed in
    // order of declaration and destroyed in reverse, so the controller outlives the processors and
    // the registries that point to them.
    TestMainController mc;
    TestProcessor owner { &mc, "owner" };
    // The MIDI registry is given this sound generator as its owner, while the other three share
    // the plain processor above.
    TestSoundGenerator synth { &mc, "synth", 16 };

    // The registries hold the address of their owner, so they have to stay below owner and synth
    // in this struct.
    ModulatorSynthChainFactoryType soundGenerators { 16, &owner };
    EffectProcessorChainFactoryType effects { 16, &owner };
    MidiProcessorFactoryType midi { &synth };
    ModulatorChainFactoryType modulators { 16, Modulation::GainMode, &owner };

    /** The registry that lists the type id, or null. */
    FactoryType* registryOf (const juce::Identifier& type)
    {
        // Asks the registries in this order and returns the first that knows the id; getTypeIndex
        // gives -1 for an id that is not listed. The element type is spelled out because the four
        // addresses have different class types, from which a bare braced list could not deduce
        // one.
        for (FactoryType* f : std::initializer_list<FactoryType*> { &soundGenerators, &effects, &midi, &modulators })
            if (f->getTypeIndex (type) != -1)
                return f;

        // The test turns this into a failure that names the id.
        return nullptr;
    }
};
} // namespace

// The table drives the test, not the registries: a new module kind is compared once it has a row
// above. Each row is checked in three stages: the registry's entry, the module built from it, and
// the state that module exports.
TEST_F (ModuleIdentity, EveryKindReportsItsTypeIdNameAndDescriptionByteForByte)
{
    // Collects the ids seen so far, to find two rows with the same one.
    std::set<juce::String> typeIds;

    for (const auto& row : identities)
    {
        // Adds the class name to every failure reported until the end of this pass, including
        // those whose own message does not say which row they belong to.
        SCOPED_TRACE (row.className);
        // insert returns false in second when the id is already in the set. The test goes on after
        // that, so the other checks of the row still run.
        EXPECT_TRUE (typeIds.insert (row.typeId).second) << "a type id is never shared";

        const juce::Identifier type (row.typeId);
        auto* registry = registryOf (type);
        // ASSERT rather than EXPECT, since registry is dereferenced next. It leaves the whole
        // test, so the rows after a missing id are not checked in that run.
        ASSERT_NE (registry, nullptr) << row.typeId << " is in no registry";

        // The index cannot be -1 here, because registryOf only returns a registry that lists the
        // type.
        const auto& entry = registry->getTypeList().getReference (registry->getTypeIndex (type));
        EXPECT_EQ (entry.name.toStdString(), row.name) << "registry name";

        // The unique_ptr takes over the raw pointer, so each module is deleted before the next row
        // starts. "module" is the id of this instance and no row's display name, so a getName that
        // returned the id would fail below.
        std::unique_ptr<Processor> p (registry->createProcessorByType (type, "module"));
        ASSERT_NE (p, nullptr);

        // As bytes, so a trailing blank or a changed letter shows.
        EXPECT_EQ (p->getTypeId().toString().toStdString(), row.typeId);
        // toStdString makes this a comparison of contents; with two plain char pointers EXPECT_EQ
        // would compare addresses.
        EXPECT_EQ (p->getName().toStdString(), row.name);
        // For example, the ReleaseTrigger row ends in "velocity. " with a blank, and a module
        // returning it without that blank fails.
        EXPECT_EQ (p->getDescription().toStdString(), row.description);
        // Reads the id from the exported state, not from the getter: a GainEffect has to write
        // SimpleGain. If the property were missing, the text would be empty and the comparison
        // would fail without a crash.
        EXPECT_EQ (p->exportAsValueTree()["Type"].toString().toStdString(), row.typeId) << "the stored type";
    }

    // Two rows sharing an id leave the set one smaller than the table. The expected count comes
    // from the table itself, so adding a row needs no change here.
    EXPECT_EQ (typeIds.size(), std::size (identities));
}
