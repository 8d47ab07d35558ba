/*
 * Fills the module registry with the layer's built-in types and gives a controller its MIDI
 * automation handler. Registration builds no module: each entry pairs a family and a name with a
 * function that can construct the class later from the registry's argument bundle. The two steps
 * differ in reach, as the registrations take no controller while the handler is made for the one
 * passed in. A new module type needs its header among the includes and one entry in the matching
 * family.
 */
#include "tv_modules/ModuleSetup.h"

#include "core/controller/MainController.h"
#include "core/factories/ModuleRegistry.h"
#include "tv_modules/effects/AnalyserEffect.h"
#include "tv_modules/effects/AudioProcessorWrapper.h"
#include "tv_modules/effects/ChorusEffect.h"
#include "tv_modules/effects/ConvolutionEffect.h"
#include "tv_modules/effects/CurveEq.h"
#include "tv_modules/effects/DelayEffect.h"
#include "tv_modules/effects/DynamicsEffect.h"
#include "tv_modules/effects/EmptyFX.h"
#include "tv_modules/effects/GainCollector.h"
#include "tv_modules/effects/GainEffect.h"
#include "tv_modules/effects/HarmonicFilter.h"
#include "tv_modules/effects/HarmonicMonophonicFilter.h"
#include "tv_modules/effects/MdaDegradeEffect.h"
#include "tv_modules/effects/MdaLimiterEffect.h"
#include "tv_modules/effects/MidiMetronome.h"
#include "tv_modules/effects/PhaseFX.h"
#include "tv_modules/effects/PolyFilterEffect.h"
#include "tv_modules/effects/PolyshapeFX.h"
#include "tv_modules/effects/RouteEffect.h"
#include "tv_modules/effects/SaturatorEffect.h"
#include "tv_modules/effects/ShapeFX.h"
#include "tv_modules/effects/SimpleReverbEffect.h"
#include "tv_modules/effects/SlotFX.h"
#include "tv_modules/effects/StereoEffect.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/midi/MidiPlayer.h"
#include "tv_modules/midi/Transposer.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"
#include "tv_modules/modulators/ArrayModulator.h"
#include "tv_modules/modulators/AudioFileEnvelope.h"
#include "tv_modules/modulators/CCDucker.h"
#include "tv_modules/modulators/CCEnvelope.h"
#include "tv_modules/modulators/ConstantModulator.h"
#include "tv_modules/modulators/ControlModulator.h"
#include "tv_modules/modulators/GlobalStaticTimeVariantModulator.h"
#include "tv_modules/modulators/GlobalTimeVariantModulator.h"
#include "tv_modules/modulators/GlobalVoiceStartModulator.h"
#include "tv_modules/modulators/KeyModulator.h"
#include "tv_modules/modulators/LfoModulator.h"
#include "tv_modules/modulators/MPEModulator.h"
#include "tv_modules/modulators/MacroModulator.h"
#include "tv_modules/modulators/PitchwheelModulator.h"
#include "tv_modules/modulators/RandomModulator.h"
#include "tv_modules/modulators/SimpleEnvelope.h"
#include "tv_modules/modulators/TableEnvelope.h"
#include "tv_modules/modulators/VelocityModulator.h"
#include "tv_modules/synths/AudioLooper.h"
#include "tv_modules/synths/GlobalModulatorContainer.h"
#include "tv_modules/synths/MacroModulationSource.h"
#include "tv_modules/synths/ModulatorSynthGroup.h"
#include "tv_modules/synths/NoiseSynth.h"
#include "tv_modules/synths/SineSynth.h"
#include "tv_modules/synths/WaveSynth.h"
#include "tv_modules/synths/WavetableSynth.h"

namespace tovel
{

// Each entry names a family, a name string and a creator. The string is written out on its own and
// not derived from the class, so renaming a class leaves its registered name as it was, and the
// two often differ: "Noise" creates a NoiseSynth and "SynthGroup" a ModulatorSynthGroup. The
// creator helper has to suit the constructor of its class, which is why it varies from entry to
// entry.
void ModuleSetup::registerTypes()
{
    using R = ModuleRegistry;
    using F = R::Family;

    // All sound generators use the voice-taking helper, including the containers and sources for
    // global and macro modulation further down this group.
    R::add (F::SoundGenerator, "SineSynth", R::withVoices<SineSynth>);
    R::add (F::SoundGenerator, "GlobalModulatorContainer", R::withVoices<GlobalModulatorContainer>);
    R::add (F::SoundGenerator, "WaveSynth", R::withVoices<WaveSynth>);
    R::add (F::SoundGenerator, "Noise", R::withVoices<NoiseSynth>);
    R::add (F::SoundGenerator, "WavetableSynth", R::withVoices<WavetableSynth>);
    R::add (F::SoundGenerator, "AudioLooper", R::withVoices<AudioLooper>);
    R::add (F::SoundGenerator, "SynthGroup", R::withVoices<ModulatorSynthGroup>);
    R::add (F::SoundGenerator, "MacroModulationSource", R::withVoices<MacroModulationSource>);

    // Effects are split by helper: the two filters here, "StereoFX" and "PolyshapeFX" are created
    // with a voice count, the rest without one.
    R::add (F::Effect, "PolyphonicFilter", R::withVoices<PolyFilterEffect>);
    R::add (F::Effect, "HarmonicFilter", R::withVoices<HarmonicFilter>);
    // A separate class with its own name, not a setting of "HarmonicFilter": this one takes no
    // voice count.
    R::add (F::Effect, "HarmonicFilterMono", R::plain<HarmonicMonophonicFilter>);
    R::add (F::Effect, "CurveEq", R::plain<CurveEq>);
    R::add (F::Effect, "StereoFX", R::withVoices<StereoEffect>);
    R::add (F::Effect, "SimpleReverb", R::plain<SimpleReverbEffect>);
    R::add (F::Effect, "SimpleGain", R::plain<GainEffect>);
    R::add (F::Effect, "Convolution", R::plain<ConvolutionEffect>);
    R::add (F::Effect, "Delay", R::plain<DelayEffect>);
    R::add (F::Effect, "Limiter", R::plain<MdaLimiterEffect>);
    R::add (F::Effect, "Degrade", R::plain<MdaDegradeEffect>);
    R::add (F::Effect, "Chorus", R::plain<ChorusEffect>);
    R::add (F::Effect, "PhaseFX", R::plain<PhaseFX>);
    R::add (F::Effect, "GainCollector", R::plain<GainCollector>);
    R::add (F::Effect, "RouteFX", R::plain<RouteEffect>);
    R::add (F::Effect, "Saturator", R::plain<SaturatorEffect>);
    R::add (F::Effect, "AudioProcessorWrapper", R::plain<AudioProcessorWrapper>);
    R::add (F::Effect, "SlotFX", R::plain<SlotFX>);
    R::add (F::Effect, "EmptyFX", R::plain<EmptyFX>);
    R::add (F::Effect, "Dynamics", R::plain<DynamicsEffect>);
    R::add (F::Effect, "Analyser", R::plain<AnalyserEffect>);
    R::add (F::Effect, "ShapeFX", R::plain<ShapeFX>);
    // Unlike "ShapeFX" above it, this one is created with a voice count, so the two entries can't
    // share a helper.
    R::add (F::Effect, "PolyshapeFX", R::withVoices<PolyshapeFX>);
    // Registered in the effect family despite its name; a lookup among the MIDI processors would
    // not find it.
    R::add (F::Effect, "MidiMetronome", R::plain<MidiMetronome>);

    R::add (F::MidiProcessor, "Transposer", R::plain<Transposer>);
    R::add (F::MidiProcessor, "MidiPlayer", R::plain<MidiPlayer>);

    // Modulators also take a mode, so this family passes both the voice count and the mode to the
    // constructor.
    R::add (F::VoiceStartModulator, "Constant", R::withVoicesAndMode<ConstantModulator>);
    R::add (F::VoiceStartModulator, "Velocity", R::withVoicesAndMode<VelocityModulator>);
    R::add (F::VoiceStartModulator, "KeyNumber", R::withVoicesAndMode<KeyModulator>);
    R::add (F::VoiceStartModulator, "Random", R::withVoicesAndMode<RandomModulator>);
    R::add (F::VoiceStartModulator, "GlobalVoiceStartModulator", R::withVoicesAndMode<GlobalVoiceStartModulator>);
    // The name mentions time variance, but the type belongs to the voice-start family, apart from
    // "GlobalTimeVariantModulator" below.
    R::add (F::VoiceStartModulator, "GlobalStaticTimeVariantModulator", R::withVoicesAndMode<GlobalStaticTimeVariantModulator>);
    R::add (F::VoiceStartModulator, "ArrayModulator", R::withVoicesAndMode<ArrayModulator>);

    // Time-variant modulators take the mode but no voice count.
    R::add (F::TimeVariantModulator, "LFO", R::withMode<LfoModulator>);
    R::add (F::TimeVariantModulator, "MidiController", R::withMode<ControlModulator>);
    R::add (F::TimeVariantModulator, "PitchWheel", R::withMode<PitchwheelModulator>);
    R::add (F::TimeVariantModulator, "MacroModulator", R::withMode<MacroModulator>);
    // Sits with the time-variant modulators although it is called an envelope, and so gets no
    // voice count, unlike the types in the envelope family.
    R::add (F::TimeVariantModulator, "AudioFileEnvelope", R::withMode<AudioFileEnvelope>);
    R::add (F::TimeVariantModulator, "GlobalTimeVariantModulator", R::withMode<GlobalTimeVariantModulator>);
    R::add (F::TimeVariantModulator, "CCDucker", R::withMode<CCDucker>);

    // Envelopes take a voice count and a mode, as the voice-start modulators do.
    R::add (F::Envelope, "SimpleEnvelope", R::withVoicesAndMode<SimpleEnvelope>);
    R::add (F::Envelope, "AHDSR", R::withVoicesAndMode<AhdsrEnvelope>);
    // Written as a lambda because this constructor wants two values beyond those in the argument
    // bundle. The explicit return type makes it yield the base pointer Processor* where deduction
    // would give TableEnvelope*.
    R::add (F::Envelope, "TableEnvelope", [] (const R::Arguments& a) -> Processor* {
        // A new table envelope starts with 20 ms attack and release.
        return new TableEnvelope (a.mc, a.id, a.numVoices, a.mode, 20.0f, 20.0f);
    });
    R::add (F::Envelope, "CCEnvelope", R::withVoicesAndMode<CCEnvelope>);
    R::add (F::Envelope, "MPEModulator", R::withVoicesAndMode<MPEModulator>);
}

// Every call builds a new handler for the given controller.
void ModuleSetup::installServices (MainController& mc)
{
    // The handler gets the controller's address while the unique_ptr hands its ownership over to
    // that same controller, so nothing here keeps or frees it.
    mc.installService (std::make_unique<MidiControllerAutomationHandler> (&mc));
}

} // namespace tovel
