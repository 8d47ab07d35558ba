// Every number a module stores in its state, replaced by NaN, an infinity or a value far beyond
// float's range (as a number, and as the text an XML file holds), then restored into a new module
// of that type: the module restores, every attribute reads finite and within its range, and what
// it sounds like stays finite. A new module type joins by registration.

#include "core/factories/EffectProcessorChainFactoryType.h"
#include "core/factories/MidiProcessorFactoryType.h"
#include "core/factories/ModulatorChainFactoryType.h"
#include "core/factories/ModulatorSynthChainFactoryType.h"
#include "core/factories/ModuleRegistry.h"
#include "core/modulation/ModulatorChain.h"
#include "core/synths/ModulatorSynth.h"
#include "support/AudioFixtures.h"
#include "support/EffectRendering.h"
#include "support/TestMainController.h"
#include "support/TestProcessors.h"
#include "support/TestSoundGenerator.h"
#include "support/TestSynths.h"
#include "tv_modules/effects/CurveEq.h"
#include "tv_modules/effects/GainEffect.h"
#include "tv_modules/effects/PolyshapeFX.h"
#include "tv_modules/effects/SaturatorEffect.h"
#include "tv_modules/effects/ShapeFX.h"
#include "tv_modules/effects/StereoEffect.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
struct HostileNumber
{
    double value;
    const char* text; // as an XML attribute holds it
};

const HostileNumber hostileNumbers[] = {
    { std::numeric_limits<double>::quiet_NaN(), "nan" },
    { std::numeric_limits<double>::infinity(), "inf" },
    { -std::numeric_limits<double>::infinity(), "-inf" },
    { 1.0e308, "1e308" },
    { -1.0e308, "-1e308" },
};

/** A module type of a family: "effect", "generator", "midi" or "modulator". */
struct StoredModuleType
{
    juce::String family, type;
};

std::vector<StoredModuleType> getStoredModuleTypes()
{
    std::vector<StoredModuleType> types;
    const EffectProcessorChainFactoryType effects (16, nullptr);
    const ModulatorSynthChainFactoryType generators (16, nullptr);
    const MidiProcessorFactoryType midi (nullptr);
    const ModulatorChainFactoryType modulators (16, Modulation::GainMode, nullptr);

    for (const auto& [family, factory] : { std::pair<const char*, const FactoryType*> { "effect", &effects },
                                           { "generator", &generators },
                                           { "midi", &midi },
                                           { "modulator", &modulators } })
        for (const auto& e : factory->getTypeList())
            types.push_back ({ family, e.type.toString() });

    return types;
}

struct StoredModuleTypeName
{
    std::string operator() (const ::testing::TestParamInfo<StoredModuleType>& info) const
    {
        return (info.param.family + "_" + info.param.type).toStdString();
    }
};

struct HostileStateRestore : public ::testing::TestWithParam<StoredModuleType>
{
    TestMainController mc;
    TestProcessor owner { &mc, "owner" };
    TestSoundGenerator midiOwner { &mc, "midiOwner", 16 };
    EffectProcessorChainFactoryType effects { 16, &owner };
    ModulatorSynthChainFactoryType generators { 16, &owner };
    MidiProcessorFactoryType midi { &midiOwner };
    int numFailures = 0;

    /** A sine generator whose gain chain hosts a modulator under test. */
    std::unique_ptr<ModulatorSynth> makeHost()
    {
        ModuleRegistry::Arguments args;
        args.mc = &mc;
        args.id = "host";
        args.numVoices = 16;
        return std::unique_ptr<ModulatorSynth> (dynamic_cast<ModulatorSynth*> (ModuleRegistry::create (ModuleRegistry::Family::SoundGenerator, "SineSynth", args)));
    }

    std::unique_ptr<Processor> make (ModulatorSynth* host)
    {
        const auto& t = GetParam();
        const juce::Identifier type (t.type);

        if (t.family == "effect")
        {
            std::unique_ptr<Processor> p (effects.createProcessorByType (type, "module"));

            // A new EQ has no bands: one, so that its band attributes are stored.
            if (auto* eq = dynamic_cast<CurveEq*> (p.get()))
                eq->addBand (1000.0, 6.0);

            return p;
        }

        if (t.family == "generator")
            return std::unique_ptr<Processor> (generators.createProcessorByType (type, "module"));

        if (t.family == "midi")
            return std::unique_ptr<Processor> (midi.createProcessorByType (type, "module"));

        return std::unique_ptr<Processor> (host->getGainChain()->getFactoryType()->createProcessorByType (type, "module"));
    }

    /** The module renders as its owner renders it; the output stays finite. */
    bool soundsFinite (std::unique_ptr<Processor> p, std::unique_ptr<ModulatorSynth> host)
    {
        juce::ScopedNoDenormals noDenormals;

        if (auto* fx = dynamic_cast<EffectProcessor*> (p.get()))
        {
            fx->prepareToPlay (44100.0, 256);

            if (auto* voiceEffect = dynamic_cast<VoiceEffectProcessor*> (fx))
                voiceEffect->startVoice (0, makeEvent (TovelEvent::Type::NoteOn, 60, 100, 1, 0));

            return renderAndMeasure (*fx, TestSignal::noise, 256 * 8, 256, 44100.0).finite;
        }

        ModulatorSynth* synth = dynamic_cast<ModulatorSynth*> (p.get());

        // A modulator sounds through the generator whose gain it shapes.
        if (synth == nullptr && host != nullptr && dynamic_cast<Modulator*> (p.get()) != nullptr)
        {
            host->getGainChain()->getHandler()->add (p.release(), nullptr);
            synth = host.get();
        }

        if (synth == nullptr)
            return true; // MIDI processors make no sound of their own

        synth->prepareToPlay (44100.0, 256);
        TovelEventBuffer events;
        events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 60, 100, 1, 0));
        juce::AudioSampleBuffer block (2, 256);
        bool finite = true;

        for (int i = 0; i < 8; ++i)
        {
            block.clear();
            synth->renderNextBlock (block, events);
            events.clear();
            mc.addToUptime (256.0 / 44100.0);
            finite = finite && allSamplesFiniteAndNormal (block);
        }

        return finite;
    }

    void check (bool condition, const juce::String& message)
    {
        if (! condition && ++numFailures <= 12)
            ADD_FAILURE() << message;
    }
};
} // namespace

TEST_P (HostileStateRestore, EveryStoredNumberRestoresFiniteAndInRange)
{
    auto host = makeHost();
    ASSERT_NE (host, nullptr);
    auto original = make (host.get());
    ASSERT_NE (original, nullptr) << GetParam().type << " is listed but cannot be built";

    const auto stored = original->exportAsValueTree();
    int numNumbers = 0;

    // Where numbers are stored: the module's own properties, and the control values of modules
    // whose attributes are script controls (the "Content" child's entries).
    struct Place
    {
        std::vector<int> childPath;
        juce::Identifier property;
    };

    std::vector<Place> places;

    auto addNumbers = [&places] (const juce::ValueTree& node, const std::vector<int>& path) {
        for (int p = 0; p < node.getNumProperties(); ++p)
        {
            const auto& v = node[node.getPropertyName (p)];

            if (v.isDouble() || v.isInt() || v.isInt64())
                places.push_back ({ path, node.getPropertyName (p) });
        }
    };

    addNumbers (stored, {});

    if (const int contentIndex = stored.indexOf (stored.getChildWithName ("Content")); contentIndex >= 0)
        for (int c = 0; c < stored.getChild (contentIndex).getNumChildren(); ++c)
            addNumbers (stored.getChild (contentIndex).getChild (c), { contentIndex, c });

    for (const auto& place : places)
    {
        const auto& property = place.property;
        ++numNumbers;

        for (const auto& hostile : hostileNumbers)
        {
            for (const bool asText : { false, true })
            {
                auto tree = stored.createCopy();
                auto target = tree;

                for (const int child : place.childPath)
                    target = target.getChild (child);

                target.setProperty (property, asText ? juce::var (hostile.text) : juce::var (hostile.value), nullptr);

                auto moduleHost = makeHost();
                auto restored = make (moduleHost.get());
                restored->restoreFromValueTree (tree);

                const auto what = GetParam().type + ": \"" + (place.childPath.empty() ? juce::String() : target.getProperty ("id").toString() + ".") + property.toString() + "\" = " + hostile.text + (asText ? " (text)" : "");

                for (int i = 0; i < restored->getNumAttributes(); ++i)
                {
                    const float value = restored->getAttribute (i);
                    const auto range = restored->getAttributeRange (i);
                    const auto attribute = restored->getParameterId (i).toString() + " (" + juce::String (i) + ")";

                    check (std::isfinite (value), what + ": attribute " + attribute + " reads " + juce::String (value));
                    check (! std::isfinite (value) || (value >= range.getStart() && value <= range.getEnd()),
                           what + ": attribute " + attribute + " reads " + juce::String (value) + ", outside " + juce::String (range.getStart()) + ".." + juce::String (range.getEnd()));
                }

                check (soundsFinite (std::move (restored), std::move (moduleHost)), what + ": the output is not finite");
            }
        }
    }

    // A module with attributes stores them as numbers.
    if (original->getNumAttributes() > 0)
    {
        EXPECT_GT (numNumbers, 0) << "no number in the state of " << GetParam().type;
    }

    EXPECT_EQ (numFailures, 0);
}

INSTANTIATE_TEST_SUITE_P (Modules, HostileStateRestore, ::testing::ValuesIn (getStoredModuleTypes()), StoredModuleTypeName());

// The sanitiser only limits what no module takes: a value a module keeps, as its own editor, a
// script or the host sets it, comes back unchanged from a save and restore.
TEST (StateRestoreSanitiser, KeepsEveryValueTheModuleTook)
{
    struct KeptValue
    {
        const char* type;
        int index;
        float value;
    };

    const KeptValue cases[] = {
        { "SimpleGain", GainEffect::Gain, 24.0f },
        { "SimpleGain", GainEffect::Width, -100.0f }, // the channels swapped
        { "SimpleGain", GainEffect::Width, 300.0f },
        { "SimpleGain", GainEffect::Delay, 1000.0f }, // the line holds 2 s at 8 kHz
        { "StereoFX", StereoEffect::Width, -100.0f },
        { "StereoFX", StereoEffect::Width, 300.0f },
        { "CurveEq", CurveEq::Gain, 24.0f }, // the top of the EQ's drag handles
        { "Saturator", SaturatorEffect::PreGain, 24.0f },
        { "Saturator", SaturatorEffect::PostGain, 24.0f },
        { "ShapeFX", ShapeFX::Gain, 24.0f },
        { "ShapeFX", ShapeFX::Drive, 100.0f }, // stored without effect, kept through the state
        { "ShapeFX", ShapeFX::Drive, -12.0f },
        { "PolyshapeFX", PolyshapeFX::Drive, 36.0f },
    };

    TestMainController mc;

    auto make = [&mc] (const char* type) {
        auto fx = effectOfType (type, 16).create (&mc);

        if (auto* eq = dynamic_cast<CurveEq*> (fx.get()))
            eq->addBand (1000.0, 6.0);

        return fx;
    };

    for (const auto& c : cases)
    {
        auto original = make (c.type);
        ASSERT_NE (original, nullptr) << c.type;
        original->setAttribute (c.index, c.value, juce::dontSendNotification);

        const auto what = juce::String (c.type) + " " + original->getParameterId (c.index).toString() + " " + juce::String (c.value);
        const float kept = original->getAttribute (c.index);
        ASSERT_NEAR (kept, c.value, 1.0e-3f * std::abs (c.value)) << what << ": the module does not take the value";

        auto restored = make (c.type);
        restored->restoreFromValueTree (original->exportAsValueTree());
        EXPECT_NEAR (restored->getAttribute (c.index), kept, 1.0e-3f * std::abs (kept)) << what;
    }
}
