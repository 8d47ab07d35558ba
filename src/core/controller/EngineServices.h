#pragma once

#include "core/threading/SafeFunctionCall.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

namespace juce
{
class LookAndFeel;
}

namespace tovel
{

class Processor;

/** A service of a layer above the core that the main controller owns: the scripting thread, the
    project's file handler and pools, the expansions, MIDI learn, the interface's look-and-feel.
    Each layer builds its own and installs it (MainController::installService; the plug-in
    processor installs them all at start-up, a test installs what it uses). The core reaches a
    service only through the interfaces below, so it includes and links nothing above itself.

    Installed and destroyed on the message thread; the controller destroys its services in
    reverse order of installation, after their threads stopped.
*/
class EngineService
{
public:
    virtual ~EngineService();

    /** [message thread] The shut-down step before the module tree goes: stop threads and drop
        queued work. May be called more than once before the destructor. */
    virtual void stopService() {}
};

/** The scripting thread ("Javascript Thread") as the engine sees it; the scripting layer builds
    it. */
class ScriptingService : public EngineService
{
public:
    /** [non-audio thread] Runs f(p) on the scripting thread as a compilation job:
        the engine stays suspended from this call until f has run (or p is gone). */
    virtual void deferToScriptingThread (Processor* p, const SafeFunctionCall::Function& f) = 0;

    /** [any thread] The scripting thread's id (valid once the service is installed). */
    virtual juce::Thread::ThreadID getScriptingThreadId() const = 0;

    /** [message thread] The first script processor below the master chain whose content is the
        plug-in's interface, or null. Walks the module tree; allocates. */
    virtual Processor* findInterfaceScriptProcessor() = 0;

    /** [any thread] True when p is a script processor whose content is the plug-in's interface.
        Wait-free. */
    virtual bool isInterfaceScriptProcessor (const Processor* p) const noexcept = 0;

    /** [any thread] True when p runs script code (any script processor). A state from outside
        never restores one: it would bring code. Wait-free. */
    virtual bool isScriptProcessor (const Processor* p) const noexcept
    {
        juce::ignoreUnused (p);
        return false;
    }

    /** [message or loading thread] The values of p's preset controls as a user preset's
        "Content" tree, its "Processor" p's id; invalid when p has no interface. Allocates. */
    virtual juce::ValueTree exportControlsForPreset (Processor* p)
    {
        juce::ignoreUnused (p);
        return {};
    }

    /** [loading thread, engine suspended] Restores p's controls from a user preset's "Content"
        tree. */
    virtual void restoreControlsFromPreset (Processor* p, const juce::ValueTree& content) { juce::ignoreUnused (p, content); }
};

/** The expansions as user presets see them: which ones a preset needs and which ones exist. */
class ExpansionService : public EngineService
{
public:
    /** [message thread] Whether expansions are in use at all. */
    virtual bool areExpansionsEnabled() const noexcept = 0;

    /** [message thread] The names of the expansions the current state uses, in list order. */
    virtual juce::StringArray getNamesOfExpansionsInUse() const = 0;

    /** [message thread] Whether an expansion of that name is loaded. */
    virtual bool isExpansionLoaded (const juce::String& name) const = 0;
};

/** MIDI learn and the MPE set-up as the engine sees them: the engine block hands them each
    block's MIDI, the root container and user presets save and restore them. */
class MidiAutomationService : public EngineService
{
public:
    /** [audio thread] Applies the learned controllers of a block's MIDI (removing the messages a
        learned controller consumes). Allocates nothing. */
    virtual void processControllerMessages (juce::MidiBuffer& b) = 0;

    /** [message or loading thread] The "MidiAutomation" tree; may allocate. */
    virtual juce::ValueTree exportAsValueTree() const = 0;
    virtual void restoreFromValueTree (const juce::ValueTree& v) = 0;

    /** [message or loading thread] The "MPEData" tree; may allocate. */
    virtual juce::ValueTree exportMPEData() const = 0;
    virtual void restoreMPEData (const juce::ValueTree& v) = 0;

    /** [message or loading thread] Back to no MPE set-up. */
    virtual void resetMPEData() = 0;

    /** [any thread] Whether MPE mode is on. Wait-free. */
    virtual bool isMpeEnabled() const noexcept = 0;
};

class MarkdownDatabaseHolder;

/** The product's documentation as the engine sees it; the documentation layer builds it. */
class DocumentationService : public EngineService
{
public:
    /** [message thread] The holder of the product's documentation database. */
    virtual MarkdownDatabaseHolder& getDocumentationHolder() = 0;
};

/** The interface pieces the engine holds: its global look-and-feel, which a script may replace. */
class InterfaceService : public EngineService
{
public:
    /** [message thread] The look-and-feel of the plug-in's windows. */
    virtual juce::LookAndFeel* getMainLookAndFeel() = 0;

    /** [message thread] Makes the script look-and-feel object the main look-and-feel (null goes
        back to the global one). */
    virtual void setCurrentScriptLookAndFeel (juce::ReferenceCountedObject* scriptLookAndFeel) = 0;
};

} // namespace tovel
