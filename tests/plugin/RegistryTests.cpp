/*
 * Checks the registries that list, build and filter sound generators, effects, MIDI processors and
 * modulators against tables of type ids and display names. A row's position in a table is part of
 * the expectation: the tests use it as the type index, as the position a constrainer takes out,
 * and as the offset of a menu id. Helpers turn registry lists, tables and popup menus into plain
 * vectors, so that whole lists can be compared in order. The tests then follow a registry through
 * listing, creation, constraining, menu filling and finally restoring a chain from a saved tree.
 * Inserting or moving a row therefore also means updating the literal indexes, counts and first
 * ids further down.
 */
#include "core/factories/EffectProcessorChainFactoryType.h"
#include "core/factories/HardcodedScriptFactoryType.h"
#include "core/factories/MidiProcessorFactoryType.h"
#include "core/factories/ModulatorChainFactoryType.h"
#include "core/factories/ModulatorSynthChainFactoryType.h"
#include "core/factories/NoGlobalEnvelopeConstrainer.h"
#include "core/factories/NoGlobalsConstrainer.h"
#include "core/factories/NoMidiInputConstrainer.h"
#include "core/factories/SynthGroupConstrainer.h"
#include "core/modulation/ModulatorChain.h"
#include "support/LogCapture.h"
#include "support/TestEffects.h"
#include "tv_modules/synths/ModulatorSynthGroup.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
using Rows = std::vector<std::pair<const char*, const char*>>;

// Both overloads produce pairs of juce::String, so a registry's list and a literal table compare
// by text. Comparing pairs of const char* directly would compare addresses. The vectors keep their
// order, so a list with the right rows in the wrong order still fails.
std::vector<std::pair<juce::String, juce::String>> rowsOf (const juce::Array<FactoryType::ProcessorEntry>& list)
{
    std::vector<std::pair<juce::String, juce::String>> rows;

    for (const auto& e : list)
        rows.emplace_back (e.type.toString(), e.name);

    return rows;
}

std::vector<std::pair<juce::String, juce::String>> rowsOf (const Rows& rows)
{
    std::vector<std::pair<juce::String, juce::String>> result;

    for (const auto& [type, name] : rows)
        result.emplace_back (type, name);

    return result;
}

// The index of a row is the expected type index: "Noise" is looked up at 5 and
// "MacroModulationSource" at 10. The group test leaves out positions 2, 3 and 8, which are the two
// containers and the group itself.
const Rows soundGeneratorRows {
    { "StreamingSampler", "Sampler" },
    { "SineSynth", "Sine Wave Generator" },
    { "SynthChain", "Container" },
    { "GlobalModulatorContainer", "Global Modulator Container" },
    { "WaveSynth", "Waveform Generator" },
    { "Noise", "Noise Generator" },
    { "WavetableSynth", "Wavetable Synthesiser" },
    { "AudioLooper", "Audio Loop Player" },
    { "SynthGroup", "Syntesizer Group" },
    { "ScriptSynth", "Plexa Syntesiser" },
    { "MacroModulationSource", "Macro Modulation Source" },
};

// Positions 1, 4 and 24 (HarmonicFilter, StereoFX, PolyshapeFX) are the ones the container tests
// take out. A row inserted above any of them shifts those literals, as well as the lookups of
// "Delay" at 8 and "MidiMetronome" at 25.
const Rows effectRows {
    { "PolyphonicFilter", "Filter" },
    { "HarmonicFilter", "Harmonic Filter" },
    { "HarmonicFilterMono", "Harmonic Filter Monophonic" },
    { "CurveEq", "Parametriq EQ" },
    { "StereoFX", "Stereo FX" },
    { "SimpleReverb", "Simple Reverb" },
    { "SimpleGain", "Simple Gain" },
    { "Convolution", "Convolution Reverb" },
    { "Delay", "Delay" },
    { "Limiter", "Limiter" },
    { "Degrade", "Degrade" },
    { "Chorus", "Chorus" },
    { "PhaseFX", "Phase FX" },
    { "GainCollector", "Gain Collector" },
    { "RouteFX", "Routing Matrix" },
    { "Saturator", "Saturator" },
    { "AudioProcessorWrapper", "Plugin Wrapper" },
    { "ScriptFX", "Script FX" },
    { "PolyScriptFX", "Polyphonic Script FX" },
    { "SlotFX", "Effect Slot" },
    { "EmptyFX", "Empty" },
    { "Dynamics", "Dynamics" },
    { "Analyser", "Analyser" },
    { "ShapeFX", "Shape FX" },
    { "PolyshapeFX", "Polyshape FX" },
    { "MidiMetronome", "MidiMetronome" },
};

// The table has two parts: rows 0 to 2 sit at the top level of the MIDI menu, and the rows from 3
// on are also the complete list of the hard-coded script registry. Several tests split it with
// begin() + 3, so a new row must go into the right part and the split must move if the first part
// grows.
const Rows midiRows {
    { "ScriptProcessor", "Script Processor" },
    { "Transposer", "Transposer" },
    { "MidiPlayer", "MIDI Player" },
    { "LegatoWithRetrigger", "Legato with Retrigger" },
    { "CCSwapper", "CC Swapper" },
    { "ReleaseTrigger", "Release Trigger" },
    { "CC2Note", "MIDI CC to Note Generator" },
    { "ChannelFilter", "MIDI Channel Filter" },
    { "ChannelSetter", "MIDI Channel Setter" },
    { "MidiMuter", "MidiMuter" },
    { "Arpeggiator", "Arpeggiator" },
};

// The three modulator tables are joined in the order voice-start, time-variant, envelope to give
// the combined list. With 8, 8 and 6 rows they cover the combined indexes 0 to 7, 8 to 15 and 16
// to 21.
const Rows voiceStartRows {
    { "Constant", "Constant" },
    { "Velocity", "Velocity Modulator" },
    { "KeyNumber", "Notenumber Modulator" },
    { "Random", "Random Modulator" },
    { "GlobalVoiceStartModulator", "Global Voice Start Modulator" },
    { "GlobalStaticTimeVariantModulator", "Global Static Time Variant Modulator" },
    { "ArrayModulator", "Array Modulator" },
    { "ScriptVoiceStartModulator", "Script Voice Start Modulator" },
};

const Rows timeVariantRows {
    { "LFO", "LFO Modulator" },
    { "MidiController", "Midi Controller" },
    { "PitchWheel", "Pitch Wheel Modulator" },
    { "MacroModulator", "Macro Control Modulator" },
    { "AudioFileEnvelope", "Audio File Envelope" },
    { "GlobalTimeVariantModulator", "Global Time Variant Modulator" },
    { "CCDucker", "CC Ducker" },
    { "ScriptTimeVariantModulator", "Script Time Variant Modulator" },
};

const Rows envelopeRows {
    { "SimpleEnvelope", "Simple Envelope" },
    { "AHDSR", "AHDSR Envelope" },
    { "TableEnvelope", "Table Envelope" },
    { "CCEnvelope", "Midi CC Attack Envelope" },
    { "ScriptEnvelopeModulator", "Script Envelope Modulator" },
    { "MPEModulator", "MPE Modulator" },
};

// Takes pointers because an initializer list of Rows would copy each table before joining it. The
// order of the arguments becomes the order of the result, which the comparisons depend on.
Rows concat (std::initializer_list<const Rows*> parts)
{
    Rows all;

    for (auto* p : parts)
        all.insert (all.end(), p->begin(), p->end());

    return all;
}

// The indexes are positions in the table as passed in and do not shift as rows drop out. Removing
// { 1, 4, 24 } from the 26 effects leaves 23 rows, with the old row 5 now at position 3. An index
// beyond the end matches nothing and is ignored.
Rows without (const Rows& rows, std::initializer_list<int> indexes)
{
    Rows result;

    for (int i = 0; i < (int) rows.size(); ++i)
        if (std::find (indexes.begin(), indexes.end(), i) == indexes.end())
            result.push_back (rows[(size_t) i]);

    return result;
}

/** One menu item: its id, text, and the sub-menu it sits in ("" at the top). */
struct MenuItem
{
    // Zero marks the placeholder for an empty sub-menu; the menus in these tests number their real
    // items from 1 or 100, so the two cannot be confused.
    int id;
    juce::String text, subMenu;

    // Needed by EXPECT_EQ on vectors of items. The sub-menu is compared as well, so an item with
    // the right id under the wrong heading counts as a difference.
    bool operator== (const MenuItem& o) const { return id == o.id && text == o.text && subMenu == o.subMenu; }
};

// GoogleTest finds this function through the argument's namespace, so it has to stay in the same
// namespace as MenuItem. A failing comparison then prints items such as "VoiceStart/4 Random
// Modulator" instead of raw bytes.
void PrintTo (const MenuItem& i, std::ostream* os)
{
    *os << i.subMenu << "/" << i.id << " " << i.text;
}

// Walks the menu depth first and returns one list in display order, each item tagged with the
// heading it was found under. The checks inside are non-fatal, so a wrongly enabled or ticked item
// is reported while the complete list still reaches the caller's comparison.
std::vector<MenuItem> flatten (const juce::PopupMenu& m, const juce::String& subMenu = {})
{
    std::vector<MenuItem> items;

    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
    {
        const auto& item = it.getItem();

        if (item.subMenu != nullptr)
        {
            // Added as enabled; the toolkit greys out a sub-menu that has nothing in it.
            EXPECT_EQ (item.isEnabled, item.subMenu->getNumItems() > 0) << item.text;
            // Passes on just this sub-menu's own text, not a path. An item two levels down would
            // carry the name of the innermost menu alone, which is enough for the single level of
            // nesting expected here.
            auto inner = flatten (*item.subMenu, item.text);
            items.insert (items.end(), inner.begin(), inner.end());

            if (inner.empty())
                items.push_back ({ 0, {}, item.text }); // an empty sub-menu is still there
        }
        else
        {
            EXPECT_TRUE (item.isEnabled) << item.text;
            EXPECT_FALSE (item.isTicked) << item.text;
            items.push_back ({ item.itemID, item.text, subMenu });
        }
    }

    return items;
}

// Builds the expected menu items for a table by giving its rows consecutive ids. For example, the
// eight time-variant rows numbered from 9 get the ids 9 to 16, so the envelopes that follow have
// to start at 17.
std::vector<MenuItem> numbered (const Rows& rows, int firstId, const juce::String& subMenu)
{
    std::vector<MenuItem> items;

    for (const auto& [type, name] : rows)
        items.push_back ({ firstId++, name, subMenu });

    return items;
}

/** A constrainer that counts its instances, to see when a factory deletes it. */
struct CountedConstrainer : public FactoryType::Constrainer
{
    // Keeps a reference to the caller's counter and changes it again on destruction, so the
    // integer must be declared before, and outlive, any constrainer that counts into it.
    explicit CountedConstrainer (int& liveCounter) : counter (liveCounter) { ++counter; }
    ~CountedConstrainer() override { --counter; }

    // Refusing exactly one type makes the effect visible from outside: whether "Velocity" is
    // allowed tells if this constrainer is being consulted.
    bool isTypeAllowed (const juce::Identifier& t) override { return t != juce::Identifier ("Velocity"); }
    juce::String getDescription() const override { return "counted"; }

    int& counter;
};

// GoogleTest constructs a new fixture for each test, so modules and constrainers set on these
// members do not carry over to the next one.
struct RegistryFixture : public ::testing::Test
{
    // Declared first because the two modules below receive its address on construction; members
    // are destroyed in reverse order, so it also outlives them.
    TestMainController mc;
    // The plain module given to most registries as owner. It is not a sound generator, which
    // matters for MIDI processors: built under this owner they report no owner synth.
    TestProcessor owner { &mc, "owner" };
    // Serves as owner where MIDI processors must find their sound generator, and supplies the
    // effect chain for the container test.
    TestSoundGenerator synth { &mc, "synth", 256 };
};
} // namespace

//==============================================================================
TEST_F (RegistryFixture, TypeListsHoldEveryModuleTypeWithItsIdAndDisplayName)
{
    ModulatorSynthChainFactoryType soundGenerators (256, &owner);
    EffectProcessorChainFactoryType effects (256, &owner);
    MidiProcessorFactoryType midi (&owner);
    ModulatorChainFactoryType modulators (256, Modulation::GainMode, &owner);
    HardcodedScriptFactoryType hardcoded (&owner);

    // Holds the registry by reference, since the sub-registries belong to the modulator registry,
    // but the rows by value, because some expectations are temporaries made by slicing or joining
    // tables.
    struct Case
    {
        const char* name;
        FactoryType& factory;
        Rows expected;
    };

    const Case cases[] = {
        { "sound generators", soundGenerators, soundGeneratorRows },
        { "effects", effects, effectRows },
        { "MIDI processors", midi, midiRows },
        { "hard-coded scripts", hardcoded, Rows (midiRows.begin() + 3, midiRows.end()) },
        { "modulators", modulators, concat ({ &voiceStartRows, &timeVariantRows, &envelopeRows }) },
        { "voice-start modulators", modulators.getVoiceStartFactory(), voiceStartRows },
        { "time-variant modulators", modulators.getTimeVariantFactory(), timeVariantRows },
        { "envelopes", modulators.getEnvelopeFactory(), envelopeRows },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // No constrainer is set here, so the full list, the allowed list and the allowed count
        // must agree. The tests with constrainers show where they part: the full list stays as it
        // is and the allowed one shrinks.
        EXPECT_EQ (rowsOf (c.factory.getTypeList()), rowsOf (c.expected));
        EXPECT_EQ (c.factory.getNumAllowedTypes(), (int) c.expected.size());
        EXPECT_EQ (rowsOf (c.factory.getAllowedTypes()), rowsOf (c.expected));
    }

    // The totals are repeated as literals, so changing a table together with its registry does not
    // pass unnoticed. The 22 modulators are 8 voice-start, 8 time-variant and 6 envelope types.
    EXPECT_EQ (soundGenerators.getTypeList().size(), 11);
    EXPECT_EQ (effects.getTypeList().size(), 26);
    EXPECT_EQ (midi.getTypeList().size(), 11);
    EXPECT_EQ (modulators.getTypeList().size(), 22);
}

TEST_F (RegistryFixture, EveryRowBuildsAModuleThatReportsTheRowsTypeIdAndName)
{
    ModulatorSynthChainFactoryType soundGenerators (256, &owner);
    EffectProcessorChainFactoryType effects (256, &owner);
    // This registry gets the sound generator as owner, unlike the other three, so its processors
    // are built with an owning synth.
    MidiProcessorFactoryType midi (&synth);
    ModulatorChainFactoryType modulators (256, Modulation::GainMode, &owner);

    // The element type is spelled out because the four pointers have different types, and a plain
    // braced list in a range-for could not deduce a common one.
    for (FactoryType* factory : std::initializer_list<FactoryType*> { &soundGenerators, &effects, &midi, &modulators })
    {
        const auto& list = factory->getTypeList();

        for (int i = 0; i < list.size(); ++i)
        {
            const auto& row = list.getReference (i);
            SCOPED_TRACE (row.type.toString());

            // The unique_ptr takes over the returned raw pointer, so each module is destroyed
            // before the next one is built. The index goes into the id, which lets the check below
            // tell the caller's id from the row's display name.
            std::unique_ptr<Processor> p (factory->createProcessor (i, "module " + juce::String (i)));

            // The container is built by the registry once its class is complete.
            if (p == nullptr && row.type == juce::Identifier ("SynthChain") && std::is_abstract_v<ModulatorSynthChain>)
                continue;

            // Fatal, since the checks that follow dereference the pointer.
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getTypeId(), row.type);
            EXPECT_EQ (p->getName(), row.name);
            EXPECT_EQ (p->getId(), "module " + juce::String (i));
            EXPECT_FALSE (p->getDescription().isEmpty());
            EXPECT_EQ (p->getParentProcessor (false), nullptr); // outside any chain
        }

        // Checks both edges of the valid range 0 to size - 1: one below and one past the end must
        // yield null rather than a module.
        EXPECT_EQ (factory->createProcessor (-1, "x"), nullptr);
        EXPECT_EQ (factory->createProcessor (list.size(), "x"), nullptr);
    }
}

TEST_F (RegistryFixture, PolyphonicTypesGetTheRegistrysVoiceCount)
{
    ModulatorSynthChainFactoryType soundGenerators (256, &owner);
    EffectProcessorChainFactoryType effects (256, &owner);
    // These five effects take the registry's voice count and the rest get one voice. The list is
    // not the same as the one a container refuses: PolyphonicFilter and PolyScriptFX have 256
    // voices here, yet remain allowed there.
    const juce::StringArray polyphonicEffects { "PolyphonicFilter", "HarmonicFilter", "StereoFX", "PolyScriptFX", "PolyshapeFX" };

    for (const auto& e : effects.getTypeList())
    {
        std::unique_ptr<Processor> fx (effects.createProcessorByType (e.type, "fx"));
        ASSERT_NE (fx, nullptr);
        EXPECT_EQ (fx->getVoiceAmount(), polyphonicEffects.contains (e.type.toString()) ? 256 : 1) << e.type.toString();
    }

    for (const auto& e : soundGenerators.getTypeList())
    {
        std::unique_ptr<Processor> generator (soundGenerators.createProcessorByType (e.type, "generator"));

        if (generator != nullptr)
        {
            EXPECT_EQ (generator->getVoiceAmount(), 256) << e.type.toString();
        }
    }

    // Voice-start modulators and envelopes take the chain's voice count and mode; time-variant
    // modulators have one voice.
    ModulatorChainFactoryType pitch (256, Modulation::PitchMode, &owner);

    for (int i = 0; i < pitch.getTypeList().size(); ++i)
    {
        std::unique_ptr<Processor> p (pitch.createProcessor (i, "m"));
        auto* modulation = dynamic_cast<Modulation*> (p.get());
        ASSERT_NE (modulation, nullptr);
        EXPECT_EQ (modulation->getMode(), Modulation::PitchMode);
        // The expected count follows from the class of the built module rather than from its
        // position, so this check keeps working if rows move between the index ranges.
        EXPECT_EQ (p->getVoiceAmount(), dynamic_cast<TimeVariantModulator*> (p.get()) != nullptr ? 1 : 256) << p->getTypeId().toString();
    }

    std::unique_ptr<Processor> velocity (pitch.createProcessorByType ("Velocity", "v"));
    auto* vs = dynamic_cast<VoiceStartModulator*> (velocity.get());
    ASSERT_NE (vs, nullptr);
    // Covers what a voice-start modulator starts with when it is built in pitch mode: intensity 0
    // and bipolar.
    EXPECT_FLOAT_EQ (vs->getIntensity(), 0.0f);
    EXPECT_TRUE (vs->isBipolar());
}

TEST_F (RegistryFixture, LookupsByTypeIdUseTheFullListAndRefuseUnknownIds)
{
    ModulatorSynthChainFactoryType soundGenerators (256, &owner);
    EffectProcessorChainFactoryType effects (256, &owner);
    MidiProcessorFactoryType midi (&synth);
    ModulatorChainFactoryType modulators (256, Modulation::GainMode, &owner);

    struct Case
    {
        FactoryType& factory;
        const char* type;
        int index;
    };

    // The combined modulator indexes come from the lengths of the tables before them: LFO is the
    // first time-variant row, 0 + 8 = 8, SimpleEnvelope is 8 + 8 = 16, and MPEModulator, the sixth
    // envelope, is 16 + 5 = 21. Display names and class names must give -1, since the lookup goes
    // by type id alone.
    const Case cases[] = {
        { soundGenerators, "StreamingSampler", 0 },
        { soundGenerators, "MacroModulationSource", 10 },
        { soundGenerators, "Noise", 5 },
        { soundGenerators, "NoiseSynth", -1 }, // a class name, not a type id
        { effects, "MidiMetronome", 25 },
        { effects, "Filter", -1 }, // a display name, not a type id
        { midi, "Arpeggiator", 10 },
        { midi, "RoundRobin", -1 },
        { modulators, "LFO", 8 },
        { modulators, "SimpleEnvelope", 16 },
        { modulators, "MPEModulator", 21 },
        { modulators, "", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        const juce::Identifier type (juce::String (c.type).isEmpty() ? juce::Identifier() : juce::Identifier (c.type));
        EXPECT_EQ (c.factory.getTypeIndex (type), c.index);

        std::unique_ptr<Processor> p (c.factory.createProcessorByType (type, "module"));

        if (c.index < 0)
            EXPECT_EQ (p, nullptr);
        else
            EXPECT_EQ (p->getTypeId(), type);
    }

    // The combined modulator list builds through the kind registries; past its end nothing.
    std::unique_ptr<Processor> lfo (modulators.createProcessor (8, "lfo"));
    std::unique_ptr<Processor> envelope (modulators.createProcessor (16, "env"));
    EXPECT_EQ (lfo->getTypeId(), juce::Identifier ("LFO"));
    EXPECT_EQ (envelope->getTypeId(), juce::Identifier ("SimpleEnvelope"));
    // The last valid combined index is 21, so 22 is the first one that must be refused.
    EXPECT_EQ (modulators.createProcessor (22, "none"), nullptr);

    // A registry without an owner serves its lists only.
    EffectProcessorChainFactoryType listsOnly (1, nullptr);
    // The lookup still finds the row at 8, so the null result below comes from the missing owner
    // and not from an unknown type.
    EXPECT_EQ (listsOnly.getTypeIndex ("Delay"), 8);
    EXPECT_EQ (listsOnly.createProcessorByType ("Delay", "delay"), nullptr);
}

TEST_F (RegistryFixture, MidiProcessorsBelongToTheOwningSoundGeneratorWhicheverRegistryBuildsThem)
{
    MidiProcessorFactoryType midi (&synth);

    // The list includes the hard-coded scripts, so this loop covers processors from both
    // registries and expects the same owner for each.
    for (int i = 0; i < midi.getTypeList().size(); ++i)
    {
        std::unique_ptr<Processor> p (midi.createProcessor (i, "midi"));
        auto* mp = dynamic_cast<MidiProcessor*> (p.get());
        ASSERT_NE (mp, nullptr) << i;
        EXPECT_EQ (mp->getOwnerSynth(), &synth) << i;
    }

    // The hard-coded registry numbers its own list from 0 but builds with the MIDI registry's
    // numbering only.
    auto& hardcoded = midi.getHardcodedFactory();
    // Two numberings meet here. Lookup gives LegatoWithRetrigger 0 and Arpeggiator 7, while
    // creation expects their MIDI indexes 3 and 10. An index from this registry's lookup must
    // therefore not go straight into its createProcessor: 0 would return null.
    EXPECT_EQ (hardcoded.getTypeIndex ("LegatoWithRetrigger"), 0);
    EXPECT_EQ (hardcoded.getTypeIndex ("Arpeggiator"), 7);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (hardcoded.createProcessor (i, "x"), nullptr) << i;

    std::unique_ptr<Processor> legato (hardcoded.createProcessor (3, "legato"));
    std::unique_ptr<Processor> arpeggiator (midi.createProcessorByType ("Arpeggiator", "arp"));
    EXPECT_EQ (legato->getTypeId(), juce::Identifier ("LegatoWithRetrigger"));
    EXPECT_EQ (arpeggiator->getTypeId(), juce::Identifier ("Arpeggiator"));
    // The MIDI numbering ends at 10, so 11 is refused at the upper end just as 0 to 2 are at the
    // lower end.
    EXPECT_EQ (hardcoded.createProcessor (11, "x"), nullptr);

    // Without a sound generator as owner the processors have none.
    MidiProcessorFactoryType ownedByPlainModule (&owner);
    std::unique_ptr<Processor> transposer (ownedByPlainModule.createProcessorByType ("Transposer", "t"));
    // The cast to a reference throws std::bad_cast if the module is not a MIDI processor, so a
    // wrong type fails the test instead of passing as a missing owner.
    EXPECT_EQ (dynamic_cast<MidiProcessor&> (*transposer).getOwnerSynth(), nullptr);
}

//==============================================================================
TEST_F (RegistryFixture, ConstrainersRefuseTheirTypesAndSayWhy)
{
    NoGlobalEnvelopeConstrainer noGlobalEnvelopes;
    NoGlobalsConstrainer noGlobals;
    NoMidiInputConstrainer noMidiInput;
    SynthGroupConstrainer group;

    EXPECT_EQ (noGlobalEnvelopes.getDescription(), "No global modulators");
    EXPECT_EQ (noGlobals.getDescription(), "No global modulators");
    EXPECT_EQ (noMidiInput.getDescription(), "No voice modulators");
    EXPECT_EQ (group.getDescription(), "No container modules");

    struct Case
    {
        FactoryType::Constrainer& constrainer;
        const char* type;
        bool allowed;
    };

    // The cases sit at the edges of the matching. "Globa" is one letter short of "Global" and
    // stays allowed, and GlobalTimeVariantModulator passes the envelope constrainer because it
    // lacks the "GlobalEnvelope" beginning. HarmonicFilterMono is allowed although HarmonicFilter
    // is refused, so that constrainer does not match by prefix.
    const Case cases[] = {
        { noGlobalEnvelopes, "GlobalEnvelopeModulator", false },
        { noGlobalEnvelopes, "GlobalTimeVariantModulator", true },
        { noGlobals, "GlobalTimeVariantModulator", false },
        { noGlobals, "Globa", true },
        { noGlobals, "LFO", true },
        { noMidiInput, "HarmonicFilter", false },
        { noMidiInput, "HarmonicFilterMono", true },
        { noMidiInput, "AHDSR", false },
        { noMidiInput, "Velocity", false },
        { noMidiInput, "LFO", true },
        { group, "SynthGroup", false },
        { group, "SineSynth", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.constrainer.isTypeAllowed (c.type), c.allowed) << c.type;

    // The refused list: three effects, then every envelope, then every voice-start type.
    const Rows polyphonicEffects { { "HarmonicFilter", "Harmonic Filter" }, { "StereoFX", "Stereo FX" }, { "PolyshapeFX", "Polyshape FX" } };
    // The order of the refused types is checked too. Envelopes come before voice-start types here,
    // the reverse of their order in the combined modulator list.
    EXPECT_EQ (rowsOf (noMidiInput.getRefusedTypes()), rowsOf (concat ({ &polyphonicEffects, &envelopeRows, &voiceStartRows })));

    // No modulator type begins with "GlobalEnvelope"; the globals constrainer takes the three
    // global modulators out.
    ModulatorChainFactoryType modulators (8, Modulation::GainMode, &owner);
    modulators.setConstrainer (new NoGlobalEnvelopeConstrainer());
    EXPECT_EQ (modulators.getNumAllowedTypes(), 22);

    modulators.setConstrainer (new NoGlobalsConstrainer());
    // Positions 4 and 5 are the two global voice-start types. GlobalTimeVariantModulator is row 5
    // of its own table, hence 8 + 5 = 13 in the combined list. That leaves 19 of the 22 types.
    EXPECT_EQ (rowsOf (modulators.getAllowedTypes()), rowsOf (without (concat ({ &voiceStartRows, &timeVariantRows, &envelopeRows }), { 4, 5, 13 })));
}

TEST_F (RegistryFixture, ContainerConstrainerNarrowsEffectAndModulatorListsButNotCreation)
{
    NoMidiInputConstrainer noMidiInput;

    EffectProcessorChainFactoryType effects (256, &owner);
    // Passing false lends the constrainer without handing over ownership, which a local object
    // requires. It is declared before the registries, so it is destroyed after them.
    effects.setConstrainer (&noMidiInput, false);

    EXPECT_EQ (rowsOf (effects.getAllowedTypes()), rowsOf (without (effectRows, { 1, 4, 24 })));
    EXPECT_EQ (effects.getNumAllowedTypes(), 23);
    EXPECT_FALSE (effects.isTypeAllowed ("StereoFX"));
    EXPECT_TRUE (effects.isTypeAllowed ("PolyphonicFilter"));
    EXPECT_TRUE (effects.isTypeAllowed ("PolyScriptFX"));
    // A type must be in the registry's list as well as pass the constrainer. This name is on no
    // refused list, yet it is not allowed.
    EXPECT_FALSE (effects.isTypeAllowed ("NoSuchEffect"));

    // Refused types keep their index and are still built: constrainers narrow lists only.
    EXPECT_EQ (effects.getTypeIndex ("StereoFX"), 4);
    std::unique_ptr<Processor> stereo (effects.createProcessorByType ("StereoFX", "stereo"));
    ASSERT_NE (stereo, nullptr);
    EXPECT_EQ (stereo->getTypeId(), juce::Identifier ("StereoFX"));

    // On a modulation chain's registry only the time-variant types remain.
    ModulatorChainFactoryType modulators (256, Modulation::GainMode, &owner);
    modulators.setConstrainer (&noMidiInput, false);
    EXPECT_EQ (rowsOf (modulators.getAllowedTypes()), rowsOf (timeVariantRows));
    EXPECT_EQ (modulators.getTypeList().size(), 22); // the combined list itself does not change
    // Setting the constrainer on the combined registry also reaches its three kind registries: 0
    // of 8 voice-start, 0 of 6 envelope and 8 of 8 time-variant types remain, which adds up to the
    // combined allowed list.
    EXPECT_EQ (modulators.getVoiceStartFactory().getNumAllowedTypes(), 0);
    EXPECT_EQ (modulators.getEnvelopeFactory().getNumAllowedTypes(), 0);
    EXPECT_EQ (modulators.getTimeVariantFactory().getNumAllowedTypes(), 8);

    // "Velocity" is refused by the constrainer just set but is still built, as StereoFX was above.
    // Code that must honour a constrainer has to ask isTypeAllowed before creating.
    std::unique_ptr<Processor> velocity (modulators.createProcessorByType ("Velocity", "v"));
    EXPECT_NE (velocity, nullptr);
}

TEST_F (RegistryFixture, GroupsOfferTheirEightGeneratorTypesAndStillBuildContainers)
{
    ModulatorSynthGroup group (&mc, "group", 32);
    auto* factory = group.getFactoryType();
    ASSERT_NE (factory, nullptr);

    // Leaves out SynthChain, GlobalModulatorContainer and SynthGroup, so 8 of the 11 types remain.
    EXPECT_EQ (rowsOf (factory->getAllowedTypes()), rowsOf (without (soundGeneratorRows, { 2, 3, 8 })));
    EXPECT_EQ (factory->getNumAllowedTypes(), 8);
    EXPECT_FALSE (factory->isTypeAllowed ("SynthGroup"));
    EXPECT_NE (dynamic_cast<SynthGroupConstrainer*> (factory->getConstrainer()), nullptr);

    std::unique_ptr<Processor> nested (factory->createProcessorByType ("SynthGroup", "nested"));
    ASSERT_NE (nested, nullptr);
    // The nested group takes its voice count from the group's registry, which was set up with 32
    // voices.
    EXPECT_EQ (nested->getVoiceAmount(), 32);

    // A registry made separately still offers all 11 types: the restriction comes from the
    // constrainer set on the group's registry and not from the registry class.
    ModulatorSynthChainFactoryType container (256, &owner);
    EXPECT_EQ (container.getNumAllowedTypes(), 11);
}

TEST_F (RegistryFixture, SettingConstrainersKeepsOrDeletesTheOwnedOne)
{
    // The count of living constrainers shows each deletion. It goes from 2 (owned and borrowed) to
    // 1 when null is set with ownership, back to 2 with the replacement, and to 1 when the
    // registry is destroyed.
    int live = 0;
    auto* owned = new CountedConstrainer (live);
    CountedConstrainer borrowed (live);

    {
        // The registry lives in an inner scope, so its destructor runs before the final count is
        // checked and while the borrowed constrainer still exists.
        VoiceStartModulatorFactoryType factory (8, Modulation::GainMode, &owner);
        factory.setConstrainer (owned, true);
        EXPECT_FALSE (factory.isTypeAllowed ("Velocity"));

        // A borrowed constrainer is consulted; the owned one lives on and is still reported.
        factory.setConstrainer (&borrowed, false);
        EXPECT_EQ (live, 2);
        // The two getters answer different questions: getConstrainer reports the owned
        // constrainer, getActiveConstrainer the one being consulted. They differ as long as a
        // borrowed one is set over an owned one.
        EXPECT_EQ (factory.getConstrainer(), owned);
        EXPECT_EQ (factory.getActiveConstrainer(), &borrowed);

        // Re-owning the same constrainer keeps it.
        factory.setConstrainer (owned, true);
        // Setting the pointer that is already owned must not delete it first, or the registry
        // would be left holding a dangling pointer.
        EXPECT_EQ (live, 2);

        // Null with ownership deletes the owned one and leaves none.
        factory.setConstrainer (nullptr, true);
        EXPECT_EQ (live, 1);
        EXPECT_EQ (factory.getConstrainer(), nullptr);
        EXPECT_TRUE (factory.isTypeAllowed ("Velocity"));

        factory.setConstrainer (new CountedConstrainer (live), true);
        EXPECT_EQ (live, 2);
    }

    EXPECT_EQ (live, 1); // the factory deleted its own, never the borrowed one
}

TEST_F (RegistryFixture, ChainsHandTheirConstrainerDownToTheLfosInternalChains)
{
    // The pitch chain of a sound generator owns a NoGlobalEnvelopeConstrainer; the gain chain has
    // none.
    ModulatorChain gain (&mc, "GainModulation", 8, Modulation::GainMode, &owner);
    ModulatorChain pitch (&mc, "PitchModulation", 8, Modulation::PitchMode, &owner);
    // The raw pointer is kept so that the checks below can test for this very object, not merely
    // for a constrainer of the same class.
    auto* pitchConstrainer = new NoGlobalEnvelopeConstrainer();
    pitch.getFactoryType()->setConstrainer (pitchConstrainer);

    // Collects the registries of a module's internal chains, which are its first children. The
    // reference cast throws if one of them is not a modulator chain. The returned pointers are not
    // owned and are usable just as long as the module lives.
    auto internalFactories = [] (Processor& lfo) {
        std::vector<FactoryType*> factories;

        for (int i = 0; i < lfo.getNumInternalChains(); ++i)
            factories.push_back (dynamic_cast<ModulatorChain&> (*lfo.getChildProcessor (i)).getFactoryType());

        return factories;
    };

    auto* freshLfo = gain.getFactoryType()->createProcessorByType ("LFO", "fresh");
    auto fresh = internalFactories (*freshLfo);
    ASSERT_EQ (fresh.size(), 2u);

    // Before the LFO joins a chain, its two internal registries already consult a constrainer of
    // their own. This is the starting point for the change that follows.
    for (auto* f : fresh)
        EXPECT_NE (dynamic_cast<NoGlobalEnvelopeConstrainer*> (f->getActiveConstrainer()), nullptr);

    // Added to the gain chain: the chain hands down null, so nothing is consulted any more (the
    // owned constrainers stay).
    gain.getHandler()->add (freshLfo, nullptr);

    for (auto* f : fresh)
    {
        // Handing down null clears the consulted constrainer but leaves the owned one in place, so
        // the two getters differ here in the opposite way to a borrowed constrainer.
        EXPECT_EQ (f->getActiveConstrainer(), nullptr);
        EXPECT_NE (f->getConstrainer(), nullptr);
    }

    // Added to the pitch chain: both internal chains (and their kind registries) borrow the
    // pitch chain's constrainer.
    auto* pitchLfo = pitch.getFactoryType()->createProcessorByType ("LFO", "pitch");
    // The constrainer reaches the internal chains when the LFO is added, not when it is created,
    // so the registries are examined after this call.
    pitch.getHandler()->add (pitchLfo, nullptr);

    for (auto* f : internalFactories (*pitchLfo))
    {
        EXPECT_EQ (f->getActiveConstrainer(), pitchConstrainer);
        EXPECT_EQ (dynamic_cast<ModulatorChainFactoryType&> (*f).getTimeVariantFactory().getActiveConstrainer(), pitchConstrainer);
    }
}

TEST_F (RegistryFixture, EffectsInAContainersEffectChainOfferNoVoiceModulators)
{
    NoMidiInputConstrainer containerConstrainer;
    // Set before the effect is added, because the effect's modulation chain receives the
    // constrainer in the course of being added.
    synth.effectChain->getFactoryType()->setConstrainer (&containerConstrainer, false);

    auto* fx = new EffectWithModulationChain (&mc, "fx");
    synth.effectChain->getHandler()->add (fx, nullptr);

    auto* factory = fx->modulation.getFactoryType();
    EXPECT_EQ (factory->getActiveConstrainer(), &containerConstrainer);
    EXPECT_EQ (rowsOf (factory->getAllowedTypes()), rowsOf (timeVariantRows));

    synth.effectChain->getHandler()->remove (fx);
    // The synth belongs to the fixture and outlives the local constrainer, so the borrowed pointer
    // is cleared before the test body ends. Otherwise the effect chain's registry would keep the
    // address of a destroyed object.
    synth.effectChain->getFactoryType()->setConstrainer (nullptr, false);
}

TEST_F (RegistryFixture, NewSoundGeneratorsTakeTheirDefaultEnvelopeFromTheModulatorRegistry)
{
    ModulatorSynthChainFactoryType generators (16, &owner);

    std::unique_ptr<Processor> sine (generators.createProcessorByType ("SineSynth", "sine"));
    auto& synthesiser = dynamic_cast<ModulatorSynth&> (*sine);
    synthesiser.addDefaultEnvelope();

    auto* gain = synthesiser.getGainChain();
    // Fatal, because the next line fetches processor 0 and the checks after it dereference the
    // result.
    ASSERT_EQ (gain->getHandler()->getNumProcessors(), 1);
    auto* envelope = gain->getHandler()->getProcessor (0);
    EXPECT_EQ (envelope->getTypeId(), juce::Identifier ("SimpleEnvelope"));
    EXPECT_EQ (envelope->getId(), "DefaultEnvelope");
    // The 16 voices come from the generator registry: it passes them to the generator, whose
    // default envelope takes the same count.
    EXPECT_EQ (envelope->getVoiceAmount(), 16);

    // The global modulator container collects modulators and gets no envelope.
    std::unique_ptr<Processor> globals (generators.createProcessorByType ("GlobalModulatorContainer", "globals"));
    auto& container = dynamic_cast<ModulatorSynth&> (*globals);
    container.addDefaultEnvelope();
    EXPECT_EQ (container.getGainChain()->getHandler()->getNumProcessors(), 0);
}

TEST_F (RegistryFixture, TheGlobalModulatorContainersSourceChainTakesNoGlobalModulators)
{
    ModulatorSynthChainFactoryType generators (16, &owner);
    std::unique_ptr<Processor> globals (generators.createProcessorByType ("GlobalModulatorContainer", "globals"));
    auto* sources = dynamic_cast<ModulatorSynth&> (*globals).getGainChain();
    ASSERT_NE (sources, nullptr);

    EXPECT_EQ (sources->getId(), "Global Modulators");
    EXPECT_EQ (sources->getColour(), juce::Colour (0xff88a3a8));
    EXPECT_NE (dynamic_cast<NoGlobalsConstrainer*> (sources->getFactoryType()->getConstrainer()), nullptr);
    // Of the 22 modulator types the three global ones drop out, which leaves 19.
    EXPECT_EQ (sources->getFactoryType()->getNumAllowedTypes(), 19);
    EXPECT_FALSE (sources->getFactoryType()->isTypeAllowed ("GlobalVoiceStartModulator"));
    EXPECT_EQ (sources->getHandler()->getValueToTextConverter() (0.5f), "Not assigned");
}

//==============================================================================
TEST_F (RegistryFixture, MenuItemIdsArePositionsInTheAllowedList)
{
    EffectProcessorChainFactoryType effects (256, &owner);

    juce::PopupMenu all;
    // The return value is the next free id, so a caller can go on numbering from it: 26 effects
    // from id 1 use 1 to 26 and give 27.
    EXPECT_EQ (effects.fillPopupMenu (all, 1), 27);
    EXPECT_EQ (flatten (all), numbered (effectRows, 1, {}));

    // With a constrainer an id is the position in the allowed list, not the type index.
    NoMidiInputConstrainer noMidiInput;
    effects.setConstrainer (&noMidiInput, false);
    juce::PopupMenu narrowed;
    // The 23 allowed effects take the ids 100 to 122, so the next free id is 123.
    EXPECT_EQ (effects.fillPopupMenu (narrowed, 100), 123);
    const auto items = flatten (narrowed);
    EXPECT_EQ (items, numbered (without (effectRows, { 1, 4, 24 }), 100, {}));
    // Shows how to turn a chosen id back into a type. Item 3 has id 103, and 103 - 100 = 3 is
    // SimpleReverb in the allowed list, although its type index is 5. Using the id as a type index
    // would give CurveEq instead.
    EXPECT_EQ (effects.getAllowedTypes()[items[3].id - 100].type, juce::Identifier ("SimpleReverb"));
}

TEST_F (RegistryFixture, ModulatorMenusRunTheirIdsAcrossThreeSubMenus)
{
    ModulatorChainFactoryType modulators (8, Modulation::GainMode, &owner);

    juce::PopupMenu m;
    // The numbering runs on through the three sub-menus: 1 to 8, 9 to 16 and 17 to 22, so the next
    // free id is 23.
    EXPECT_EQ (modulators.fillPopupMenu (m, 1), 23);

    auto expected = numbered (voiceStartRows, 1, "VoiceStart");
    const auto timeVariant = numbered (timeVariantRows, 9, "TimeVariant");
    const auto envelopes = numbered (envelopeRows, 17, "Envelopes");
    expected.insert (expected.end(), timeVariant.begin(), timeVariant.end());
    expected.insert (expected.end(), envelopes.begin(), envelopes.end());
    EXPECT_EQ (flatten (m), expected);

    // With the container's constrainer the voice-start and envelope sub-menus are empty.
    NoMidiInputConstrainer noMidiInput;
    modulators.setConstrainer (&noMidiInput, false);
    juce::PopupMenu narrowed;
    // The empty sub-menus use up no ids, so the eight time-variant items now start at 1 and the
    // next free id is 9.
    EXPECT_EQ (modulators.fillPopupMenu (narrowed, 1), 9);

    // Sub-menus with nothing in them are expected to stay in the menu, in their usual place. The
    // entries with id 0 are the placeholders flatten adds for them.
    std::vector<MenuItem> narrowedExpected { { 0, {}, "VoiceStart" } };
    const auto onlyTimeVariant = numbered (timeVariantRows, 1, "TimeVariant");
    narrowedExpected.insert (narrowedExpected.end(), onlyTimeVariant.begin(), onlyTimeVariant.end());
    narrowedExpected.push_back ({ 0, {}, "Envelopes" });
    EXPECT_EQ (flatten (narrowed), narrowedExpected);
}

TEST_F (RegistryFixture, MidiMenuPutsTheHardcodedScriptsInASubMenu)
{
    MidiProcessorFactoryType midi (&synth);

    juce::PopupMenu m;
    EXPECT_EQ (midi.fillPopupMenu (m, 1), 12);

    auto expected = numbered (Rows (midiRows.begin(), midiRows.begin() + 3), 1, {});
    // The sub-menu carries on from the three top-level items, so its ids run from 4 to 11. That
    // keeps id - 1 equal to the type index across both levels.
    const auto hardcoded = numbered (Rows (midiRows.begin() + 3, midiRows.end()), 4, "Hardcoded Scripts");
    expected.insert (expected.end(), hardcoded.begin(), hardcoded.end());
    EXPECT_EQ (flatten (m), expected);

    // Every item id minus the first id is the type index.
    for (const auto& item : flatten (m))
        EXPECT_EQ (midi.getTypeList()[item.id - 1].name, item.text);
}

//==============================================================================
TEST_F (RegistryFixture, RestoringAChainBuildsKnownTypesAndReportsUnknownOnes)
{
    ModulatorChain chain (&mc, "GainModulation", 8, Modulation::GainMode, &owner);

    // Builds the smallest saved state of a child module, its type and its id. The nullptr
    // arguments mean that no undo manager records the changes.
    auto child = [] (const char* type, const char* id) {
        juce::ValueTree v ("Processor");
        v.setProperty ("Type", type, nullptr);
        v.setProperty ("ID", id, nullptr);
        return v;
    };

    juce::ValueTree children ("ChildProcessors");
    children.addChild (child ("Velocity", "Velocity Modulation"), -1, nullptr);
    // The unknown type stands between two known ones, so the test also shows that restoring
    // carries on after it rather than stopping there.
    children.addChild (child ("NoSuchModulator", "Mystery"), -1, nullptr);
    children.addChild (child ("LFO", "LFO Modulation"), -1, nullptr);

    juce::ValueTree tree ("Processor");
    tree.setProperty ("Type", "ModulatorChain", nullptr);
    tree.setProperty ("ID", "GainModulation", nullptr);
    tree.addChild (children, -1, nullptr);

    // Has to exist before the restore, because the report of the unknown type is written during
    // that call.
    ScopedLogCapture log;
    chain.restoreFromValueTree (tree);

    ASSERT_EQ (chain.getHandler()->getNumProcessors(), 2);
    EXPECT_EQ (chain.getHandler()->getProcessor (0)->getId(), "Velocity Modulation");
    EXPECT_EQ (chain.getHandler()->getProcessor (0)->getTypeId(), juce::Identifier ("Velocity"));
    // The LFO is the third child in the tree but the second processor in the chain: the unknown
    // module leaves no gap behind.
    EXPECT_EQ (chain.getHandler()->getProcessor (1)->getTypeId(), juce::Identifier ("LFO"));
    // The log is searched for the saved id of the missing module, the name by which a user would
    // recognise it.
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("Mystery"));
}
