#pragma once

#include "core/factories/FactoryType.h"
#include "core/processors/ControlledObject.h"
#include "tools/Dispatchable.h"
#include "tools/SafeChangeBroadcaster.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>

namespace juce
{
class Component;
}

namespace tovel
{

class Chain;
class ProcessorDocumentation;

/** The base of every module of the sound tree: sound generators, modulators, effects, MIDI
    processors and the chains that hold them.

    A module has an id, a type, numbered float attributes, a bypass flag, children, a parent
    link, editor states and listener lists, and exports and restores its state as a value tree
    ("Processor" with "Type", "ID", "Bypassed", "EditorStates" and "ChildProcessors").

    Threads: attributes are written from the message, scripting or audio thread and read by the
    audio thread without locks; structural changes happen under the iterator and audio locks when
    the module is live; change, rebuild and deletion notices reach listeners on the message thread.
*/
class Processor : public SafeChangeBroadcaster,
                  public RestorableObject,
                  public ControlledObject,
                  public Dispatchable
{
public:
    /** The module's current levels for the editor, written while it renders. */
    struct DisplayValues
    {
        float inL = 0.0f, outL = 0.0f, inR = 0.0f, outR = 0.0f;
    };

    /** Told before a processor is deleted and when its editor view should be rebuilt. */
    class DeleteListener
    {
    public:
        virtual ~DeleteListener() { masterReference.clear(); }

        /** [message thread] The processor is about to be deleted. */
        virtual void onProcessorDeleted (Processor* p) = 0;

        /** [message thread] The processor's view should be rebuilt. */
        virtual void onRebuildRequested (bool flag) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (DeleteListener)
    };

    /** Told when the processor's bypass state changes. */
    class BypassListener
    {
    public:
        virtual ~BypassListener() = default;

        /** [the thread that changed the bypass] */
        virtual void onBypassChanged (Processor* p, bool bypassed) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (BypassListener)
    };

    /** The editor-state indexes every processor has; subclasses append more. */
    enum EditorState
    {
        Folded = 0,
        BodyShown,
        Visible,
        Solo,
        numEditorStates
    };

    /** [message or loading thread] May allocate. */
    Processor (MainController* mc, const juce::String& id, int numVoices);
    ~Processor() override;

    //==============================================================================
    /** Modules of this engine have no editor bodies: returns null. */
    virtual juce::Component* createEditorPlaceholder() { return nullptr; }

    /** [message or loading thread] Writes the module state tree. May allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** [message or loading thread] Restores from a module state tree; a chain rebuilds its
        children through its factory. May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The module's type id, as registered in its factory and stored as "Type". */
    virtual const juce::Identifier getTypeId() const = 0;

    /** A new documentation record owned by the caller, or null. */
    virtual ProcessorDocumentation* createDocumentation() const { return nullptr; }

    virtual float getAttribute (int index) const = 0;
    virtual float getDefaultValue (int index) const;

    /** The values the attribute takes, lowest to highest: what a restored state is limited to
        and what the stability tests sweep. Modules give each attribute its own; the base gives
        the whole finite float range. */
    virtual juce::Range<float> getAttributeRange (int index) const;

    /** A value from a stored state made fit for the attribute: not a number becomes the
        attribute's default, anything else is limited to its range. [any thread] */
    float sanitiseAttribute (int index, double storedValue) const;

    /** Sets the attribute without notification from the property of a stored state (fallback
        when it is missing), through sanitiseAttribute: every attribute a module restores comes
        here, so nothing a damaged preset holds reaches the audio thread.
        [message or loading thread] */
    void restoreAttribute (const juce::ValueTree& v, const juce::Identifier& property, int index, double fallback = 0.0);

    virtual Processor* getChildProcessor (int index) = 0;
    virtual const Processor* getChildProcessor (int index) const = 0;
    virtual int getNumChildProcessors() const = 0;

    virtual juce::String getDescription() const = 0;

    /** The first that many children are the module's internal modulation chains. */
    virtual int getNumInternalChains() const { return 0; }

    virtual juce::Colour getColour() const { return juce::Colour (0xff808080); }

    /** The display name; the type id's text unless a module says otherwise. */
    virtual juce::String getName() const { return getTypeId().toString(); }

    /** Stores the flag, zeroes the display values, tells the bypass listeners and, unless the
        notification is dontSendNotification, the processor-change listeners. */
    virtual void setBypassed (bool shouldBeBypassed, juce::NotificationType notifyChangeHandler = juce::dontSendNotification);

    /** [non-audio thread] Stores the sample rate and block size; may allocate in subclasses. */
    virtual void prepareToPlay (double sampleRate, int samplesPerBlock);

    /** The parameter id of an attribute index; a null identifier when out of range. */
    virtual juce::Identifier getParameterId (int index) const;

    virtual juce::Path getSymbolPath() const { return {}; }

    /** Writes the attribute without any notification. */
    virtual void setInternalAttribute (int index, float newValue) = 0;

    //==============================================================================
    /** The only entry through which editors, scripts, host parameters and MIDI automation
        change module parameters; with sendNotification it also sends the asynchronous change
        message. [any thread] */
    void setAttribute (int index, float newValue, juce::NotificationType notify);

    /** The number of attributes: the size of the parameter-id list, or for a module with
        scripted content the number of its script controls. */
    virtual int getNumAttributes() const { return parameterNames.size(); }

    const juce::String& getId() const noexcept { return id; }
    const juce::Identifier& getIDAsIdentifier() const noexcept { return idAsIdentifier; }

    /** Replaces the id and sends the asynchronous change message. */
    void assignId (const juce::String& newId);

    bool isBypassed() const noexcept { return bypassed.load (std::memory_order_relaxed); }

    int getVoiceAmount() const noexcept { return numVoices; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getLargestBlockSize() const noexcept { return blockSize; }

    DisplayValues& getDisplayValues() noexcept { return displayValues; }

    /** [any thread, wait-free] The input indicator the editor shows (a level or a playback
        position); with sendNotification a pooled UI update of the module is posted. */
    void setInputValue (float newValue, juce::NotificationType notify = juce::sendNotification);
    float getInputValue() const noexcept { return inputValue.load (std::memory_order_relaxed); }

    //==============================================================================
    /** Sets the parent link, then makes this processor the parent of every child, down the
        whole subtree. */
    void setParentProcessor (Processor* newParent);

    /** The parent link; with ownerSynthOnly keeps climbing to a sound generator or the top. */
    Processor* getParentProcessor (bool ownerSynthOnly = false);
    const Processor* getParentProcessor (bool ownerSynthOnly = false) const;

    /** The parent link, or when it is unset a search below the main controller's root chain.
        Null for the root chain itself and when nothing is found. */
    Processor* findParentProcessor (bool ownerSynthOnly);

    /** Marks the processor and all its descendants as part of the rendered tree, or not. */
    void setLive (bool isLive);
    bool isLive() const noexcept { return live.load(); }

    /** Marks the processor and all descendants as scheduled for asynchronous deletion. */
    void setIsWaitingForDeletion();

    /** True once scheduled for deletion, and while the destructor runs (a listener told of a
        removed connection then must not call the module's virtual functions). */
    bool isWaitingForDeletion() const noexcept { return pendingDelete; }

    //==============================================================================
    void setEditorState (int index, bool value);
    bool getEditorState (int index) const;

    /** The editor-state id at the index. */
    juce::Identifier getEditorStateForIndex (int index) const;

    //==============================================================================
    /** [message thread] Appends the listener unless it is present. */
    void addDeleteListener (DeleteListener* l);

    /** [message thread] Removes every reference to the listener. */
    void removeDeleteListener (DeleteListener* l);

    /** [message thread] Tells the live delete listeners, last registered first. */
    void sendDeleteMessage();

    void addBypassListener (BypassListener* l);
    void removeBypassListener (BypassListener* l);

    /** [message or loading thread] Gives the internal modulation chains (and, down the
        tree, the modules in them) the constrainer as their factories' active one, borrowed; null
        clears it. Run on a module a chain's handler is adding. */
    void passConstrainerToInternalChains (FactoryType::Constrainer* constrainer);

    /** [any thread] Asks the editor to rebuild the module's view: one job on the dispatcher, even
        when asked several times (or by descendants) before it runs. */
    void sendRebuildMessage (bool forceUpdate = false);

    /** True when this processor or an ancestor waits for a rebuild. */
    bool isRebuildPending() const noexcept;

    /** Clears the rebuild flag on this processor and every ancestor that has it. */
    void clearRebuildPending() noexcept;

protected:
    /** Subclass constructors register their attributes here, in index order. */
    void addParameterName (const juce::Identifier& parameterId) { parameterNames.add (parameterId); }

    /** Tells every live bypass listener the current bypass state without changing it (for modules
        whose listeners file them by some other flag). */
    void notifyBypassListeners();

    /** Subclass constructors append their own editor states after the four common ones. */
    void addEditorStateId (const juce::Identifier& stateId) { editorStateIdentifiers.add (stateId); }

    /** Drops the macro connections to this processor and tells their listeners (once; the base
        destructor does it otherwise). The macros find them through weak references: a
        destructor that invalidates those early calls this first. [message thread] */
    void removeMacroConnections();

    /** From now on every weak reference to this processor reads null, so work deferred for it
        (which holds one) finds it gone: for a destructor that frees what that work uses, before
        the base destructor would clear them, after removeMacroConnections(). Call it where no
        such work runs meanwhile. */
    void invalidateWeakReferences() noexcept
    {
        masterReference.clear();
        weakReferencesInvalidated = true;
    }

    /** invalidateWeakReferences() once no job of the loading thread runs: deferred work for this
        processor that runs now ends first, so it never meets a destructor halfway. For the first
        line of a destructor whose class that work reaches; thenWhileNoJobRuns frees, still before
        any job runs again, what such work would use. [message thread] Takes the loading thread's
        job lock (waits for its running job); never call it holding a lock a job takes. */
    void invalidateWeakReferencesOnceNoJobRuns (const std::function<void()>& thenWhileNoJobRuns = {});

    juce::Array<juce::Identifier> parameterNames;
    juce::Array<juce::Identifier> editorStateIdentifiers;

    double sampleRate = -1.0;
    int blockSize = -1;

    DisplayValues displayValues;
    std::atomic<float> inputValue { 0.0f };

private:
    void restoreChildren (const juce::ValueTree& childProcessors, Chain& chain);

    juce::String id;
    juce::Identifier idAsIdentifier;
    const int numVoices;
    // Read by the audio thread while a restore or the MPE set-up sets it on another thread.
    std::atomic<bool> bypassed { false };

    juce::NamedValueSet editorStates;

    juce::WeakReference<Processor> parentProcessor;

    std::atomic<bool> live { false };
    bool pendingDelete = false;
    std::atomic<bool> rebuildPending { false };

    juce::Array<juce::WeakReference<DeleteListener>> deleteListeners;
    juce::Array<juce::WeakReference<BypassListener>> bypassListeners;

    // Cleared by the destructor (or invalidateWeakReferences) once: the toolkit's macro would
    // clear it once more, unguarded, while deferred work may be reading a reference.
    juce::WeakReference<Processor>::Master masterReference;
    friend class juce::WeakReference<Processor>;
    bool weakReferencesInvalidated = false, macroConnectionsRemoved = false;
    JUCE_DECLARE_NON_COPYABLE (Processor)
};

/** Helpers shared by chains and sound generators. */
struct ProcessorHelpers
{
    /** Grows the buffer to numSamples (channels and content kept, new space cleared); a smaller
        request keeps the larger size, except on the AUv3 device types. 0 or the current size
        changes nothing. [non-audio thread: may allocate] */
    static void increaseBufferIfNeeded (juce::AudioSampleBuffer& b, int numSamples);

    /** True when the processor is a Chain. */
    static bool isChain (const Processor* p);
};

/** The first processor below root (root first, depth-first) with this id; null when none. */
Processor* findProcessorWithId (Processor* root, const juce::String& id);

/** Documentation of a module type: title, markdown description, attribute and chain entries. */
class ProcessorDocumentation
{
public:
    struct Entry
    {
        int index = -1;
        juce::Identifier id;
        juce::String displayName, description, extra;
    };

    virtual ~ProcessorDocumentation() = default;

    juce::String title, description;
    juce::Array<Entry> attributes, chains;

protected:
    void addLine (const juce::String& line) { description << line << "\n"; }
};

} // namespace tovel
