// User preset files, as users share them, through a real plug-in processor: its interface script
// made a knob (driving a macro), a button, a combo box and a label stored with presets, and a sound
// generator is registered for saving, so a file reaches the control restore (with "JSON" values),
// the module restore, the macros and the automation data. The preset browser's tag and note
// reads and the tag rewrite run on every file too.
#include "FuzzSupport.h"
#include "core/controller/MacroManager.h"
#include "core/controller/PresetFileHelpers.h"
#include "core/controller/UserPresetHandler.h"
#include "core/controller/UserPresetHelpers.h"
#include "core/midi/MidiProcessorChain.h"
#include "core/synths/ModulatorSynthChain.h"
#include "plugin/EngineSetup.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tv_modules/synths/SineSynth.h"

#include <cstdlib>

using namespace velmora;
using namespace tovel;

namespace velmora::test
{
void installTestServices (tovel::MainController& mc)
{
    tovel::EngineSetup::installAllServices (mc);
}
} // namespace velmora::test

namespace
{
constexpr const char* onInit = "Content.makeFrontInterface(600, 400);\n"
                               "const knob = Content.addKnob(\"Knob\", 0, 0);\n"
                               "knob.set(\"max\", 10);\n"
                               "knob.set(\"macroControl\", 0);\n"
                               "const button = Content.addButton(\"Button\", 0, 50);\n"
                               "const combo = Content.addComboBox(\"Combo\", 0, 100);\n"
                               "combo.set(\"items\", \"One\\nTwo\\nThree\");\n"
                               "const label = Content.addLabel(\"Label\", 0, 150);\n"
                               "label.set(\"saveInPreset\", true);\n";

struct Engine
{
    Engine()
    {
        folder.getFolder().createDirectory();
        auto empty = [] { return new juce::MemoryInputStream (nullptr, 0, false); };
        processor = std::make_unique<FrontendProcessor> (juce::ValueTree ("Processor"), empty(), empty(), empty(), empty(), juce::ValueTree ("ExternalFiles"));

        processor->getMainSynthChain()->getHandler()->add (new SineSynth (processor.get(), "Sine", 4), nullptr);

        front = new JavascriptMidiProcessor (processor.get(), "Interface");
        processor->getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (front, nullptr);
        front->getSnippet (0)->replaceAllContent (onInit);

        // No audio has run, so the compilation happens here; its result arrives as a message.
        front->compileScript();
        fuzz::pumpMessages();

        // After compiling: the compilation that adding started cleared the flag.
        front->setFront (true);

        if (front->getScriptingContent()->getNumComponents() != 4)
        {
            std::fprintf (stderr, "the interface script did not make its controls\n");
            std::abort();
        }

        processor->getMacroManager().setEnableMacroOnFrontend (true);
        processor->getUserPresetHandler().addModuleStateToUserPreset ("Sine");

        // Never prepared nor played: without running audio a preset load restores at once on
        // this thread, the same job the loading thread runs.
    }

    test::ScopedTemporaryFolder folder { "velmora-fuzz-preset" };
    std::unique_ptr<FrontendProcessor> processor;
    JavascriptMidiProcessor* front = nullptr;
};

Engine& getEngine()
{
    static auto* engine = new Engine(); // lives until the process ends
    return *engine;
}

juce::MemoryBlock savedPreset (const juce::String& name)
{
    auto& engine = getEngine();
    const auto file = engine.folder.getChildFile (name + ".preset");
    file.deleteFile();

    if (! UserPresetHelpers::saveUserPreset (engine.processor.get(), file, juce::dontSendNotification))
    {
        std::fprintf (stderr, "the seed preset could not be written\n");
        std::abort();
    }

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    auto& engine = getEngine();
    auto* content = engine.front->getScriptingContent();

    for (int i = 0; i < content->getNumComponents(); ++i)
        content->getComponentByIndex (i)->setValue (i == 3 ? juce::var ("text") : juce::var (1.0 + i));

    std::vector<juce::MemoryBlock> seeds { savedPreset ("Plain") };

    // Object values travel as "JSON" text; shared presets carry tags and notes.
    content->getComponentByIndex (0)->setValue (juce::JSON::parse ("[1, 2.5, {\"a\": [true, null]}]"));
    // A label takes text only; text starting with "JSON" comes back as an object.
    content->getComponentByIndex (3)->setValue ("JSON{\"text\": \"x\", \"list\": [1, 2]}");
    const auto file = engine.folder.getChildFile ("Tagged.preset");
    savedPreset ("Tagged");
    PresetFileHelpers::writeTagsToPresetFile (file, { "Bass", "Lead", "Pad" });
    PresetFileHelpers::writeNoteToPresetFile (file, "A shared preset");

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    seeds.push_back (bytes);
    return seeds;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    getEngine();

    // Stop the engine's threads before the toolkit's statics go, as a host unloading the plug-in
    // would.
    std::atexit ([] { getEngine().processor.reset(); });

    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& engine = getEngine();
    const auto file = engine.folder.getChildFile ("Input.preset");

    if (! file.replaceWithData (data, size))
        return 0;

    auto& handler = engine.processor->getUserPresetHandler();
    handler.setCurrentlyLoadedFile (file);
    handler.loadUserPresetFromFile (file);

    const auto tags = PresetFileHelpers::getTagsFromPresetFile (file);
    const auto note = PresetFileHelpers::getNoteFromXml (file);
    PresetFileHelpers::writeTagsToPresetFile (file, tags);
    juce::ignoreUnused (note);

    fuzz::pumpMessages();
    return 0;
}
