/*
 * Checks a list of 128 integers in which -1 means "not set", first as a plain object and then from
 * inside a script. Calls made through callMethod go by the name that scripts use, while direct
 * calls use the C++ interface to the same data. The counting methods are compared after writes to
 * see that the number of set values follows them. The Base64 tests fix the exact text layout and
 * what a restore may overwrite. The last test runs a note callback on an audio worker and counts
 * its allocations.
 */
#include "ApiMethodCall.h"
#include "AudioWorker.h"
#include "ProbedScriptProcessor.h"
#include "scripting/api/MidiList.h"
#include "support/AllocationGuard.h"
#include "support/TestSynths.h"

using namespace velmora::test;
using namespace tovel;
using tovel::ScriptingObjects::MidiList;

namespace
{
juce::String base64OfAllMinusOne()
{
    // 128 values of four bytes each give 512 bytes, and four bytes of 0xff are the integer -1.
    juce::MemoryBlock bytes (512);
    bytes.fillWith (0xff);
    return juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
}
} // namespace

TEST (MidiList, ANewListIsEmptyAndCountsAsAllMinusOne)
{
    MidiList list (nullptr);

    EXPECT_EQ (list.getObjectName(), juce::Identifier ("MidiList"));
    EXPECT_EQ (callMethod (list, "isEmpty"), juce::var (true));
    EXPECT_EQ (callMethod (list, "getNumSetValues"), juce::var (0));
    // The 128 unset values are counted here, although getIndex finds none of them in the same
    // empty list.
    EXPECT_EQ (callMethod (list, "getValueAmount", { -1 }), juce::var (128));
    EXPECT_EQ (callMethod (list, "getValueAmount", { 0 }), juce::var (0));
    EXPECT_EQ (callMethod (list, "getIndex", { -1 }), juce::var (-1)) << "an empty list finds nothing";

    for (int i = 0; i < 128; ++i)
        EXPECT_EQ (list.getValue (i), -1);

    juce::Array<juce::Identifier> names;
    list.listMethodNames (names);
    // The ten names are isEmpty, getNumSetValues, getValueAmount, getIndex, getValue, setValue,
    // fill, clear, getBase64String and restoreFromBase64String.
    EXPECT_EQ (names.size(), 10);
}

TEST (MidiList, SetValueKeepsTheCountAndIgnoresIndicesOutside)
{
    MidiList list (nullptr);

    callMethod (list, "setValue", { 60, 100 });
    // Overwriting a value that is already set must leave the count at 1; it changes only on a step
    // between -1 and something else.
    callMethod (list, "setValue", { 60, 101 });
    EXPECT_EQ (callMethod (list, "getNumSetValues"), juce::var (1));
    EXPECT_EQ (callMethod (list, "getValue", { 60 }), juce::var (101));
    EXPECT_EQ (callMethod (list, "getIndex", { 101 }), juce::var (60));
    EXPECT_EQ (callMethod (list, "isEmpty"), juce::var (false));

    // Index 200 is beyond the last slot, 127, and -1 is before the first. Neither may reach the
    // memory or the count.
    callMethod (list, "setValue", { 200, 1 });
    callMethod (list, "setValue", { -1, 1 });
    EXPECT_EQ (callMethod (list, "getNumSetValues"), juce::var (1));
    EXPECT_EQ (callMethod (list, "getValue", { -3 }), juce::var (-1));
    EXPECT_EQ (callMethod (list, "getValue", { 128 }), juce::var (-1));

    // Writing -1 unsets the slot, so the count goes back from 1 to 0 and the list is empty again.
    callMethod (list, "setValue", { 60, -1 });
    EXPECT_EQ (callMethod (list, "getNumSetValues"), juce::var (0));
    EXPECT_EQ (callMethod (list, "isEmpty"), juce::var (true));
}

TEST (MidiList, FillAndClearSetEveryValue)
{
    MidiList list (nullptr);

    // Zero is an ordinary value, so filling with it sets all 128 slots. Searching for it gives the
    // lowest matching index, 0.
    callMethod (list, "fill", { 0 });
    EXPECT_EQ (callMethod (list, "getNumSetValues"), juce::var (128));
    EXPECT_EQ (callMethod (list, "getIndex", { 0 }), juce::var (0));
    EXPECT_EQ (callMethod (list, "getValueAmount", { 0 }), juce::var (128));

    // One of the 128 zeros is replaced, which leaves 127 of them and makes 7 findable at index 5.
    callMethod (list, "setValue", { 5, 7 });
    EXPECT_EQ (callMethod (list, "getIndex", { 7 }), juce::var (5));
    EXPECT_EQ (callMethod (list, "getValueAmount", { 0 }), juce::var (127));

    // Filling with the unset value has the same effect as clear, the count included.
    callMethod (list, "fill", { -1 });
    EXPECT_TRUE (list.isEmpty());
    EXPECT_EQ (list.getNumSetValues(), 0);

    callMethod (list, "fill", { 3 });
    callMethod (list, "clear");
    EXPECT_TRUE (list.isEmpty());
    EXPECT_EQ (list.getValue (0), -1);
}

TEST (MidiList, TextIsStandardBase64OfFourLittleEndianBytesPerValue)
{
    MidiList list (nullptr);
    const auto text = callMethod (list, "getBase64String").toString();

    // 512 bytes are 170 groups of three plus two bytes, so 171 groups of four characters: 684. The
    // two spare bytes 0xff 0xff are encoded as //8 and one fill character completes the group.
    EXPECT_EQ (text.length(), 684);
    EXPECT_TRUE (text.endsWith ("//8="));
    EXPECT_EQ (text, base64OfAllMinusOne());

    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, text));
    ASSERT_EQ (decoded.getDataSize(), 512u);

    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ (static_cast<const uint8_t*> (decoded.getData())[i], 0xff);

    list.setValue (60, 100);
    // Value 60 starts at byte 240, which is group 80 and so character 320. Its bytes 64 00 00 give
    // ZAAA; the fourth byte 00 and two bytes of the next value give AP//. The four characters on
    // either side show that the neighbours are still -1.
    EXPECT_EQ (list.getBase64String().substring (316, 332), "////ZAAAAP//////");

    // As a little-endian number -2 is FE FF FF FF. Its first three bytes are encoded as /v// and
    // the rest stays as it was.
    list.setValue (0, -2);
    EXPECT_TRUE (list.getBase64String().startsWith ("/v//////")) << "two's complement, low byte first";
}

TEST (MidiList, RestoringATextGivesBackTheListItWasMadeFrom)
{
    MidiList source (nullptr);
    // A large, a negative and a zero value in the first, a middle and the last slot. The zero
    // counts as set, which makes three.
    source.setValue (0, 12345678);
    source.setValue (64, -7);
    source.setValue (127, 0);

    MidiList target (nullptr);
    // Filled beforehand so that a restore which skipped the unset values would leave fives behind.
    target.fill (5);
    callMethod (target, "restoreFromBase64String", { source.getBase64String() });

    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (target.getValue (i), source.getValue (i)) << i;

    EXPECT_EQ (target.getNumSetValues(), 3);

    // A new list's text makes a filled list new again.
    target.restoreFromBase64String (MidiList (nullptr).getBase64String());
    EXPECT_TRUE (target.isEmpty());
    EXPECT_EQ (target.getValueAmount (-1), 128);
}

TEST (MidiList, RestoreTakesOnlyWhatAValidTextReaches)
{
    // Longer than 684 characters: the bytes past 512 are dropped.
    juce::MemoryBlock bytes (520);
    bytes.fillWith (0);
    MidiList list (nullptr);
    // The 520 bytes would make 130 zeros; the last two have no slot. All 128 slots now hold zero,
    // so all of them count as set.
    EXPECT_TRUE (list.restoreFromBase64String (juce::Base64::toBase64 (bytes.getData(), bytes.getSize())));
    EXPECT_EQ (list.getNumSetValues(), 128);
    EXPECT_EQ (list.getIndex (0), 0);

    // Shorter: the first two values, the rest stays.
    list.fill (9);
    const uint8_t two[] = { 1, 0, 0, 0, 2, 0, 0, 0 };
    // Eight bytes are two values, read low byte first as 1 and 2. Slot 2 keeps its 9, and the
    // count stays 128 because no slot was unset.
    EXPECT_TRUE (list.restoreFromBase64String (juce::Base64::toBase64 (two, sizeof (two))));
    EXPECT_EQ (list.getValue (0), 1);
    EXPECT_EQ (list.getValue (1), 2);
    EXPECT_EQ (list.getValue (2), 9);
    EXPECT_EQ (list.getNumSetValues(), 128);
}

TEST (MidiList, RestoringATextThatIsNotBase64ChangesNothing)
{
    // With one character replaced at position 100, the 25 groups before it are still readable. A
    // decoder that wrote as it went would have changed 18 values before noticing.
    const auto valid = base64OfAllMinusOne();

    for (const juce::String& bad : { juce::String ("not base64!"),
                                     juce::String ("AAA"),               // not a whole group
                                     juce::String ("AA=A"),              // fill inside a group
                                     juce::String ("A==="),              // three fill characters
                                     juce::String ("AA==AAAA"),          // fill before the end
                                     juce::String ("AAAA AAAA"),         // a space
                                     juce::String ("AA-_"),              // the URL alphabet
                                     valid.replaceSection (100, 1, "*"), // one bad character
                                     juce::String ("\xc3\xa4"
                                                   "AAA") }) // a non-ASCII character
    {
        MidiList list (nullptr);
        // Fives with a single unset slot give a count of 127, so both the values and the count
        // would betray a partial write.
        list.fill (5);
        list.setValue (3, -1);

        EXPECT_FALSE (list.restoreFromBase64String (bad)) << bad;
        // The same text again by the method's script name, which must leave the list alone too.
        callMethod (list, "restoreFromBase64String", { bad });

        EXPECT_EQ (list.getValue (0), 5) << bad;
        EXPECT_EQ (list.getValue (3), -1) << bad;
        EXPECT_EQ (list.getNumSetValues(), 127) << bad;
    }

    MidiList list (nullptr);
    list.fill (5);
    // Success with no change: there are no bytes to copy, so the fives stay. This sets an empty
    // text apart from a malformed one.
    EXPECT_TRUE (list.restoreFromBase64String ({})) << "an empty text is Base64 of nothing";
    EXPECT_EQ (list.getValueAmount (5), 128);
}

namespace
{
/** A script processor in a root chain whose scripts find a MIDI list as "list". */
struct MidiListScript : public ::testing::Test
{
    struct Processor : public ProbedScriptProcessor
    {
        using ProbedScriptProcessor::ProbedScriptProcessor;

        void registerApiClasses() override
        {
            // The base class registers its own objects first; the list is added to the same engine
            // afterwards.
            ProbedScriptProcessor::registerApiClasses();
            // Each registration makes a new list, so a pointer taken before a compile may refer to
            // an old one. The tests read it after compiling.
            list = new MidiList (this);
            engine->registerNativeObject ("list", juce::var (list.get()));
        }

        juce::ReferenceCountedObjectPtr<MidiList> list;
    };

    MidiListScript()
    {
        // The controller must know its root chain before the script is created and inserted.
        mc.root = &root;
        root.prepareToPlay (44100.0, 512);
        script = new Processor (&mc, "Script");
        script->setOwnerSynth (&root);
        // The script is handed to the chain. The fixture keeps a plain pointer for access and does
        // not delete it.
        root.getMidiProcessorChain()->getHandler()->add (script, nullptr);
        script->prepareToPlay (44100.0, 512);
    }

    ControllerWithSettings mc;
    TestRootChain root { &mc };
    Processor* script = nullptr;
    AudioWorker audio { mc };
};
} // namespace

TEST_F (MidiListScript, CallsFromOnNoteOnOnTheAudioThreadAllocateNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    // first is filled before the loop, when only slot 60 is set: twice 5 and a count of 1. The
    // loop then writes 0, 10 and 20 into slots 0 to 2 through a variable index and reads them
    // back.
    script->setCode (onInit, "reg i = 0; list[60] = 5; const var first = [list[60], list.getValue(60), list.getNumSetValues()];\n"
                             "var n = 0; var byIndex = []; for (n = 0; n < 3; n++) { list[n] = n * 10; byIndex.push(list[n]); }");
    // Five list calls a round, twenty rounds a note: 10,000 calls in 100 notes.
    script->setCode (onNoteOn, "function onNoteOn()\n{\n"
                               "for (i = 0; i < 20; i++) { list.setValue(i, Message.getNoteNumber()); list[60] = list.getValue(i) + i; list.getIndex(3); list.getValueAmount(i); }\n"
                               "for (i = 0; i < 20; i++) list[i] = list[i] + 1;\n"
                               "}\n");
    ASSERT_TRUE (compileAndWait (*script).r.wasOk());

    {
        // Evaluating code uses the engine outside a callback, so the script lock is held around
        // it.
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        EXPECT_EQ (juce::JSON::toString (script->getScriptEngine()->evaluate ("first"), true), "[5, 5, 1]");
        EXPECT_EQ (juce::JSON::toString (script->getScriptEngine()->evaluate ("byIndex"), true), "[0, 10, 20]") << "a variable index reaches its own value";
    }

    // Taken after the compile, which is when the current list was registered.
    auto& list = *script->list;
    int64_t allocations = -1;

    audio.run ([&] {
        // The guard is created inside the function that the worker runs, so it covers the note
        // handling and not the test's own thread.
        AllocationGuard guard;

        for (int n = 0; n < 100; ++n)
        {
            TovelEventBuffer b;
            b.insertSorted (TovelEvent (TovelEvent::Type::NoteOn, 1, 60, 100));
            root.getMidiProcessorChain()->processEventBuffer (b, 512);
        }

        allocations = guard.getNumAllocations();
    });

    EXPECT_TRUE (script->getLastResult().wasOk()) << script->getLastResult().getErrorMessage();
    EXPECT_EQ (allocations, 0);
    // The first loop ends with i = 19 and stores 60 + 19 = 79 in slot 60. The second loop then
    // adds 1 to slots 0 to 19, each of which held the note number 60. These 20 slots and slot 60
    // make 21 set values.
    EXPECT_EQ (list.getValue (60), 60 + 19);
    EXPECT_EQ (list.getValue (19), 61);
    EXPECT_EQ (list.getNumSetValues(), 21);
}
