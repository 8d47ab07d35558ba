#include "core/factories/EffectProcessorChainFactoryType.h"

#include "core/processors/Processor.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "scripting/processors/JavascriptPolyphonicEffect.h"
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

namespace tovel
{

namespace
{
enum EffectTypes
{
    polyphonicFilter = 0,
    harmonicFilter,
    harmonicFilterMono,
    curveEq,
    stereoFX,
    simpleReverb,
    simpleGain,
    convolution,
    delay,
    limiter,
    degrade,
    chorus,
    phaseFX,
    gainCollector,
    routeFX,
    saturator,
    audioProcessorWrapper,
    scriptFX,
    polyScriptFX,
    slotFX,
    emptyFX,
    dynamics,
    analyser,
    shapeFX,
    polyshapeFX,
    midiMetronome
};
} // namespace

EffectProcessorChainFactoryType::EffectProcessorChainFactoryType (int voices, Processor* o)
    : FactoryType (o),
      numVoices (voices)
{
    typeList.add ({ "PolyphonicFilter", "Filter" });
    typeList.add ({ "HarmonicFilter", "Harmonic Filter" });
    typeList.add ({ "HarmonicFilterMono", "Harmonic Filter Monophonic" });
    typeList.add ({ "CurveEq", "Parametriq EQ" });
    typeList.add ({ "StereoFX", "Stereo FX" });
    typeList.add ({ "SimpleReverb", "Simple Reverb" });
    typeList.add ({ "SimpleGain", "Simple Gain" });
    typeList.add ({ "Convolution", "Convolution Reverb" });
    typeList.add ({ "Delay", "Delay" });
    typeList.add ({ "Limiter", "Limiter" });
    typeList.add ({ "Degrade", "Degrade" });
    typeList.add ({ "Chorus", "Chorus" });
    typeList.add ({ "PhaseFX", "Phase FX" });
    typeList.add ({ "GainCollector", "Gain Collector" });
    typeList.add ({ "RouteFX", "Routing Matrix" });
    typeList.add ({ "Saturator", "Saturator" });
    typeList.add ({ "AudioProcessorWrapper", "Plugin Wrapper" });
    typeList.add ({ "ScriptFX", "Script FX" });
    typeList.add ({ "PolyScriptFX", "Polyphonic Script FX" });
    typeList.add ({ "SlotFX", "Effect Slot" });
    typeList.add ({ "EmptyFX", "Empty" });
    typeList.add ({ "Dynamics", "Dynamics" });
    typeList.add ({ "Analyser", "Analyser" });
    typeList.add ({ "ShapeFX", "Shape FX" });
    typeList.add ({ "PolyshapeFX", "Polyshape FX" });
    typeList.add ({ "MidiMetronome", "MidiMetronome" });
}

EffectProcessorChainFactoryType::~EffectProcessorChainFactoryType() = default;

Processor* EffectProcessorChainFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    if (owner == nullptr)
        return nullptr;

    auto* mc = owner->getMainController();

    switch (typeIndex)
    {
        case polyphonicFilter: return new PolyFilterEffect (mc, id, numVoices);
        case harmonicFilter: return new HarmonicFilter (mc, id, numVoices);
        case harmonicFilterMono: return new HarmonicMonophonicFilter (mc, id);
        case curveEq: return new CurveEq (mc, id);
        case stereoFX: return new StereoEffect (mc, id, numVoices);
        case simpleReverb: return new SimpleReverbEffect (mc, id);
        case simpleGain: return new GainEffect (mc, id);
        case convolution: return new ConvolutionEffect (mc, id);
        case delay: return new DelayEffect (mc, id);
        case limiter: return new MdaLimiterEffect (mc, id);
        case degrade: return new MdaDegradeEffect (mc, id);
        case chorus: return new ChorusEffect (mc, id);
        case phaseFX: return new PhaseFX (mc, id);
        case gainCollector: return new GainCollector (mc, id);
        case routeFX: return new RouteEffect (mc, id);
        case saturator: return new SaturatorEffect (mc, id);
        case audioProcessorWrapper: return new AudioProcessorWrapper (mc, id);
        case scriptFX: return new JavascriptMasterEffect (mc, id);
        case polyScriptFX: return new JavascriptPolyphonicEffect (mc, id, numVoices);
        case slotFX: return new SlotFX (mc, id);
        case emptyFX: return new EmptyFX (mc, id);
        case dynamics: return new DynamicsEffect (mc, id);
        case analyser: return new AnalyserEffect (mc, id);
        case shapeFX: return new ShapeFX (mc, id);
        case polyshapeFX: return new PolyshapeFX (mc, id, numVoices);
        case midiMetronome: return new MidiMetronome (mc, id);
        default: return nullptr;
    }
}

} // namespace tovel
