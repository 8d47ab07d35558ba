#pragma once

// The interface a script builds: the Content object (the script's global "Content") and the
// script components it creates.
//
// The Content is open while the script's onInit runs (components can be added, the size set) and
// closed by finishInitialisation afterwards. Each component keeps its properties in a "Component"
// node of the Content's property tree (only values that differ from the defaults, except position
// and size), its value, and the road that tells the processor about a change (changed(): at once
// on the scripting thread, else after a dispatcher tick on the message thread).
//
// Threads: the script methods run on the thread that runs the script. Values are read and written
// whole from any thread (a spin lock; object values also under the Content's lock, which the
// interface takes while it reads them). The component list changes only during onInit, rebuilds
// and clearComponents.

#include "core/controller/SampleManager.h"
#include "core/processors/ControlledObject.h"
#include "core/processors/Processor.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/MidiTable.h"
#include "core/tables/SliderPackData.h"
#include "scripting/api/AssignableObject.h"
#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/WeakCallbackHolder.h"
#include "tools/SafeChangeBroadcaster.h"
#include "tools/SuspendableTimer.h"
#include "tools/UpdateDispatcher.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <bitset>
#include <memory>
#include <utility>

namespace tovel
{

class ProcessorWithScriptingContent;

namespace ScriptingObjects
{
class GraphicsObject;
class ScriptAudioFile;
} // namespace ScriptingObjects

struct ScriptingApi
{
    class Message;
    class Engine;
    class Synth;
    class Sampler;
    class Console;
    class Colours;
    class ModulatorApi;
    class ModuleIds;
    class FileSystem;
    class Server;

    /** The object through which a script creates, finds and lays out its controls, sizes its
        interface and saves or restores all control values. One per script processor. */
    class Content : public juce::DynamicObject,
                    public RestorableObject
    {
    public:
        class ScriptComponent;
        class ScriptSlider;
        class ScriptButton;
        class ScriptComboBox;
        class ScriptLabel;
        class ScriptPanel;
        class ScriptTable;
        class ScriptImage;
        class ScriptedViewport;
        class ScriptAudioWaveform;
        class ScriptSliderPack;
        class ScriptFloatingTile;
        class PluginParameterConnector;

        using Ptr = juce::ReferenceCountedObjectPtr<Content>;

        /** An interface object that must rebuild when the component list is recreated. */
        class RebuildListener
        {
        public:
            virtual ~RebuildListener() = default;

            /** [message thread] The components were recreated. */
            virtual void contentWasRebuilt() = 0;

            /** A rebuild starts (true) or ends (false). */
            virtual void contentRebuildStateChanged (bool isRebuilding) { juce::ignoreUnused (isRebuilding); }

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (RebuildListener)
        };

        /** [message or loading thread] owner may be null (a content outside a processor). */
        explicit Content (ProcessorWithScriptingContent* owner);
        ~Content() override;

        //==============================================================================
        /** [scripting thread] Creates a component of type T, or moves the existing one of that
            name (null when it has another type). Null after onInit. May allocate. */
        template <class T>
        T* addComponent (const juce::Identifier& name, int x, int y);

        /** The first component with that id, or null (linear search). */
        ScriptComponent* getComponentWithName (const juce::Identifier& name) const;

        int indexOfComponent (const juce::Identifier& name) const;
        int indexOfComponent (const ScriptComponent* c) const { return components.indexOf (c); }

        /** Null for -1 and for indices at or beyond the count. [any thread] */
        ScriptComponent* getComponentByIndex (int index) const;

        int getNumComponents() const noexcept { return components.size(); }

        /** The property tree: one "Component" node per component, nested by parent. */
        juce::ValueTree& getContentProperties() noexcept { return contentPropertyData; }
        const juce::ValueTree& getContentProperties() const noexcept { return contentPropertyData; }

        /** The node whose "id" equals the name (depth first, node before children), or an
            invalid tree. */
        juce::ValueTree getValueTreeForComponent (const juce::Identifier& name) const;

        /** Replaces every property whose id is one of the numeric ids by its value as a
            sanitised single-precision number (stored as a double), recursively. */
        static void convertNumericProperties (juce::ValueTree v);

        //==============================================================================
        /** The values of the components saved in presets: a "Content" tree of "Control" nodes.
            [message, loading or scripting thread] May allocate. */
        juce::ValueTree exportAsValueTree() const override;

        /** Restores each saved component from the child with its id; one without a child goes
            back to its default value. Others are untouched. */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        /** restoreFromValueTree, then hands every restored value to the processor (its control
            road) and drives the connected macros. */
        void restoreControlsFromPresetTree (const juce::ValueTree& v);

        /** Writes the control values into the preset file of that plain name inside the user
            preset folder: an existing "Preset" file keeps its other entries and this processor's
            entry is replaced. Fails (and writes nothing) for a name that is not a plain file
            name, a file that is not a readable preset, or one that cannot be written.
            [non-audio thread] Reads and writes files. */
        juce::Result storeAllControlsAsPreset (const juce::String& fileName, const juce::ValueTree& automationData);

        /** Restores the values stored for this processor in the preset file of that name; fails
            with "Preset not found" (changing nothing) when there is none. */
        juce::Result restoreAllControlsFromPreset (const juce::String& fileName);

        /** Drops every script function a component holds and cancels pending callbacks (before
            a recompile); the content counts as not initialised until finishInitialisation. */
        void releaseScriptCallbacks();

        /** releaseScriptCallbacks, then removes every component. */
        void clearComponents();

        /** Recreates all components from the property tree, keeping their values, then tells
            the rebuild listeners (on the message thread). [any thread] May allocate. */
        void rebuildComponentListFromValueTree();

        /** Closes the content after onInit: no more components, sizes fixed. */
        void finishInitialisation();

        /** [scripting thread] Lists a panel shown as a popup; with closeOthers every other listed
            panel is closed first and the list emptied. */
        void addPanelPopup (ScriptPanel* panel, bool closeOthers);

        /** Reopens the content for the next onInit (the compile step calls it). */
        void setAllowGuiCreation (bool shouldAllow) noexcept { allowGuiCreation = shouldAllow; }

        void addRebuildListener (RebuildListener* l);
        void removeRebuildListener (RebuildListener* l);

        //==============================================================================
        // The script methods' bodies.

        /** Up to 1280 pixels, only during onInit. */
        void setWidth (int newWidth);

        /** Up to 800 pixels, only during onInit. */
        void setHeight (int newHeight);

        /** Any size, at any time; marks a script MIDI processor as the front interface. */
        void makeFrontInterface (int newWidth, int newHeight);

        /** makeFrontInterface with the current device type's size. */
        void makeFullScreenInterface();

        /** The components whose id contains a match of the ECMAScript pattern, in order; an
            invalid pattern matches nothing. */
        juce::var getAllComponents (const juce::String& pattern) const;

        /** Applies the object's properties to every component with that id. */
        void setPropertiesFromJSON (const juce::Identifier& name, const juce::var& jsonData);

        /** A caption above a control: a label of that name (added as the script adds one, so
            only during onInit; null otherwise) 20 pixels above it, as wide as the control,
            left-aligned in bold "Oxygen", neither editable nor saved. */
        ScriptLabel* addCaption (const juce::Identifier& labelName, const ScriptComponent& control, const juce::String& caption);

        //==============================================================================
        /** The interface name and colour, as "setName" and the compiled processors set them. */
        void setContentName (const juce::String& newName) { name = newName; }
        void setContentColour (juce::uint32 newColour) noexcept { colour = newColour; }

        int getContentWidth() const noexcept { return width; }
        int getContentHeight() const noexcept { return height; }
        const juce::String& getContentName() const noexcept { return name; }
        const juce::String& getContentTooltip() const noexcept { return tooltip; }
        juce::uint32 getContentColour() const noexcept { return colour; }
        const juce::var& getValuePopupData() const noexcept { return valuePopupData; }
        bool isUsingHighResolutionForPanels() const noexcept { return useHighResolutionForPanels; }
        bool isAllowedToCreateComponents() const noexcept { return allowGuiCreation.load(); }
        bool isInitialised() const noexcept { return initialised.load(); }
        bool isRebuildingComponents() const noexcept { return isRebuilding; }

        /** Taken while a component's value of object kind is replaced or read whole. */
        juce::CriticalSection& getLock() noexcept { return lock; }

        UpdateDispatcher* getUpdateDispatcher() noexcept { return &updateDispatcher; }

        ProcessorWithScriptingContent* getScriptProcessor() const noexcept { return owner; }

        /** The owner as a module (null outside one). */
        Processor* getOwnerProcessor() const noexcept;

    private:
        struct AsyncRebuildMessageBroadcaster : public juce::AsyncUpdater
        {
            explicit AsyncRebuildMessageBroadcaster (Content& c) : content (c) {}
            void handleAsyncUpdate() override { content.notifyRebuildListeners(); }
            Content& content;
        };

        void registerScriptMethods();
        void notifyRebuildListeners();

        /** The component for an object name ("ScriptSlider", ...), or null. */
        ScriptComponent* createComponentOfType (const juce::String& typeName, const juce::Identifier& id, int x, int y);
        void createComponentsFromValueTree (const juce::ValueTree& node);

        /** The preset file for a plain file name inside the user preset folder, or a failure. */
        juce::Result resolvePresetFile (const juce::String& fileName, juce::File& file) const;

        /** Appends a new "Component" record for a component about to be created. */
        void addComponentRecord (const juce::Identifier& typeName, const juce::Identifier& id, int x, int y);

        /** The stored value of a new component (from the processor's stored values), if any. */
        void applyStoredValue (ScriptComponent& c);

        ProcessorWithScriptingContent* owner;

        bool isRebuilding = false;
        UpdateDispatcher updateDispatcher;
        juce::ReferenceCountedArray<ScriptPanel> popupPanels;
        std::atomic<bool> initialised { false };
        juce::Array<juce::WeakReference<RebuildListener>> rebuildListeners;
        juce::var valuePopupData;
        bool useHighResolutionForPanels = false;
        juce::ValueTree contentPropertyData { "ContentProperties" };
        juce::CriticalSection lock;
        std::atomic<bool> allowGuiCreation { true };
        int width = 600;
        int height = 50;
        juce::ReferenceCountedArray<ScriptComponent> components;
        juce::uint32 colour = 0xff777777;
        juce::String name;
        juce::String tooltip;
        AsyncRebuildMessageBroadcaster asyncRebuildBroadcaster { *this };

        JUCE_DECLARE_WEAK_REFERENCEABLE (Content)
        JUCE_DECLARE_NON_COPYABLE (Content)
    };
};

//==============================================================================
/** The base of every script-created control: its property record and defaults, its value, its
    optional script callback, and the road that tells the processor and the interface about
    changes. Properties are addressed by index (base 0..24, then the type's own from 25). */
class ScriptingApi::Content::ScriptComponent : public RestorableObject,
                                               public ConstScriptingObject,
                                               public AssignableObject,
                                               public SafeChangeBroadcaster,
                                               public UpdateDispatcher::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptComponent>;

    /** The base property indices. */
    enum Properties
    {
        text = 0,
        visible,
        enabled,
        x,
        y,
        width,
        height,
        min,
        max,
        defaultValue,
        tooltip,
        bgColour,
        itemColour,
        itemColour2,
        textColour,
        macroControl,
        saveInPreset,
        isPluginParameter,
        pluginParameterName,
        isMetaParameter,
        linkedTo,
        useUndoManager,
        parentComponent,
        processorId,
        parameterId,
        numProperties
    };

    /** An interface object that hears when a component gains or loses a sub-component. */
    class SubComponentListener
    {
    public:
        virtual ~SubComponentListener() = default;
        virtual void subComponentAdded (ScriptComponent* newSubComponent) = 0;
        virtual void subComponentRemoved (ScriptComponent* removedSubComponent) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (SubComponentListener)
    };

    /** Delivers one control callback to the owning processor; pending between changed() and
        the delivery, so a second changed() in between adds nothing. */
    class AsyncControlCallbackSender : public UpdateDispatcher::Listener
    {
    public:
        AsyncControlCallbackSender (ScriptComponent& c, UpdateDispatcher* d) : UpdateDispatcher::Listener (d), component (c) {}

        /** [scripting thread] or [message thread] Runs the callback now. */
        void sendControlCallbackMessage();

        /** [any thread] Marks it pending; false when it already was. */
        bool markPending() noexcept { return ! changePending.exchange (true); }

        void cancel();

        bool isChangePending() const noexcept { return changePending.load(); }

    private:
        void handleAsyncUpdate() override { sendControlCallbackMessage(); }

        ScriptComponent& component;
        std::atomic<bool> changePending { false };
    };

    /** [scripting or message thread] Finds its record in the content's property tree by name
        (a fresh "Component" node without one), registers the 25 base properties and the script
        methods. p may be null. */
    ScriptComponent (ProcessorWithScriptingContent* p, const juce::Identifier& name, int numConstants = 0);
    ~ScriptComponent() override;

    //==============================================================================
    /** A "Control" node with "type", "id" and "value" (an object value as "JSON" + one-line
        JSON). */
    juce::ValueTree exportAsValueTree() const override;

    /** Sets the value from the node's "value" (valueFromStoredVar, text not kept) directly,
        without followers or interface update. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The values offered for a property ("macroControl", "parentComponent", "processorId",
        "parameterId", "linkedTo" here). */
    virtual juce::StringArray getPropertyChoices (const juce::Identifier& id) const;

    /** [message thread] The dispatcher's update: the change message, synchronously. */
    void handleAsyncUpdate() override { sendSynchronousChangeMessage(); }

    juce::Identifier getObjectName() const override = 0;

    /** Cancels a control callback that is waiting. */
    virtual void cancelPendingControlCallback() { controlCallbackSender.cancel(); }

    juce::String getValueText() const override { return getValue().toString(); }
    juce::String getDisplayName() const override { return componentName.toString(); }

    /** Index access (component[...]): reads a property; writes one without notification. */
    juce::var getAssignedValue (int index) const override { return getScriptObjectPropertyAt (index); }
    void assign (int index, const juce::var& newValue) override { setScriptObjectProperty (index, newValue); }

    /** The index of the property named by the expression's text (hidden ones excluded); -1. */
    int getCachedIndex (const juce::var& indexExpression) const override { return getPropertyIndex (indexExpression.toString()); }

    /** Back to the "defaultValue" property (per type). */
    virtual void resetToDefaultValue();

    /** The full property change with its side effects; types intercept their own ids. */
    virtual void changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify = juce::sendNotification);

    /** True for the types that may be host parameters: slider, button, combo box, panel. */
    virtual bool supportsAutomation() const { return false; }

    /** True for buttons, whose "radioGroup" ties them to others: asked on every control value,
        where a cast to the button type would cost more than the rest of the audio thread's road. */
    virtual bool isButton() const noexcept { return false; }

    virtual bool acceptsMouseClicks() const { return (bool) getScriptObjectPropertyAt (enabled); }

    /** Hides the properties the type does not use (the base: "isPluginParameter"). */
    virtual void deactivateUnusedProperties();

    virtual void stopPendingTimers() {}

    /** "visible", and with checkParents also the parent component's answer. */
    virtual bool isVisibleInHierarchy (bool checkParents) const;

    /** [any thread] The value, read whole. */
    virtual juce::var getValue() const;

    /** [any thread] Stores the value (an object value also under the content's lock), passes it
        to the linked followers and requests an interface update. */
    virtual void setValue (const juce::var& newValue);

    virtual void setValueNormalized (double normalised) { setValue (normalised); }
    virtual double getValueNormalized() const { return (double) getValue(); }

    /** The (property index, value) pairs a component takes over when it is linked. */
    virtual juce::Array<std::pair<int, juce::var>> getLinkedPropertyOverrides() const;

    //==============================================================================
    const juce::Identifier& getName() const noexcept { return componentName; }

    /** [any thread] The property at the index: the record's value, else the default, else void. */
    juce::var getScriptObjectPropertyAt (int index) const;

    /** [any thread] The property by id, the same way; void for an id the component does not have. */
    juce::var getPropertyValue (const juce::Identifier& id) const;

    /** [any thread] The record's own value of the property (void when the record holds none). */
    juce::var getStoredPropertyValue (const juce::Identifier& id) const;

    /** [any thread] True when the record holds the property. */
    bool hasStoredProperty (const juce::Identifier& id) const;

    /** Writes a property without side effects (storePropertyValue). */
    void setScriptObjectProperty (int index, const juce::var& newValue, juce::NotificationType notify = juce::dontSendNotification) { storePropertyValue (index, newValue, notify); }

    /** The same by id; an id the component does not have is ignored. */
    void setScriptObjectProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify = juce::dontSendNotification);

    /** Writes one property: a default (other than position and size) is removed from the
        record; without notification an existing entry is overwritten silently. */
    void storePropertyValue (int index, const juce::var& newValue, juce::NotificationType notify);

    void storeDefaultValue (int index, const juce::var& value);

    /** Marks the property initialised and, unless markOnly, applies its record value (or
        default) through changeProperty without notification. */
    void applyInitialProperty (int index, bool markOnly = false);

    /** The index of the id among the properties, hidden ones excluded; -1 when absent. */
    int getPropertyIndex (const juce::String& id) const;

    const juce::Array<juce::Identifier>& getPropertyIdList() const noexcept { return propertyIdList; }
    bool isPropertyHidden (const juce::Identifier& id) const { return hiddenPropertyIds.contains (id); }

    /** The record itself, for listening and comparing: its properties are read and written
        through the accessors above, which hold the property lock. */
    juce::ValueTree& getPropertyTree() noexcept { return propertyState; }
    const juce::ValueTree& getPropertyTree() const noexcept { return propertyState; }

    /** A spin lock its owning thread may take again: a record property added or removed (and
        a move to another parent) tells the tree's listeners under it, and one may read the
        record on that thread. It spins rather than wait in the system, as the audio thread
        takes it too. */
    class PropertyLock
    {
    public:
        using ScopedLockType = juce::GenericScopedLock<PropertyLock>;

        void enter() const noexcept
        {
            const auto me = juce::Thread::getCurrentThreadId();

            if (owner.load (std::memory_order_relaxed) == me)
            {
                ++depth;
                return;
            }

            lock.enter();
            owner.store (me, std::memory_order_relaxed);
            depth = 1;
        }

        void exit() const noexcept
        {
            if (--depth > 0)
                return;

            owner.store (nullptr, std::memory_order_relaxed);
            lock.exit();
        }

    private:
        juce::SpinLock lock;
        mutable std::atomic<juce::Thread::ThreadID> owner { nullptr };
        mutable int depth = 0;
    };

    /** Held around each copy or assignment of a record's var and of the skin image, never
        around a repaint or script code; the listeners it may tell (see PropertyLock) only
        queue, or place the widget on the message thread. */
    const PropertyLock& getPropertyLock() const noexcept { return propertyLock; }

    Content* getOwnerContent() const noexcept { return ownerContent.get(); }

    /** The component of the parent "Component" node, or null. */
    ScriptComponent* getParentScriptComponent() const;

    void addSubComponentListener (SubComponentListener* l);
    void removeSubComponentListener (SubComponentListener* l);

    /** [any thread] Tells the sub-component listeners on the message thread (at once when
        called there with sendNotificationSync), while both components still live. */
    void sendSubComponentChangeMessage (ScriptComponent* sub, bool wasAdded, juce::NotificationType notify);

    /** A stored value: "JSON..." text parsed (void when broken or nested too deep, see SafeJson),
        other text kept only with keepText, everything else a number through single precision. */
    static juce::var valueFromStoredVar (const juce::var& stored, bool keepText);

    bool wasValueSetDuringInit() const noexcept { return valueSetDuringInit.load(); }

    //==============================================================================
    // Script methods (bodies of the registered wrappers).
    void set (const juce::String& propertyName, const juce::var& newValue);
    juce::var get (const juce::String& propertyName) const;
    void setValueWithUndo (const juce::var& newValue);
    void setColour (int colourId, juce::int64 colourAs32bitHex);
    void setPosition (int newX, int newY, int newWidth, int newHeight);
    void setTooltip (const juce::String& newTooltip);
    void showControl (bool shouldBeVisible);
    void addToMacroControl (int macroIndex);
    int getWidth() const { return (int) getScriptObjectPropertyAt (width); }
    int getHeight() const { return (int) getScriptObjectPropertyAt (height); }
    void changed();
    int getGlobalPositionX() const;
    int getGlobalPositionY() const;
    void setControlCallback (const juce::var& controlFunction);
    juce::var getAllProperties() const;

    /** Applies the properties of a dynamic object: the early ones first, then in index order;
        anything else (arrays included) changes nothing. */
    void setPropertiesFromJSON (const juce::var& jsonData);

    //==============================================================================
    // What the control road reads.

    /** The macro the control drives (0..7), -1 for none. */
    int getMacroIndex() const noexcept { return macroSlot; }

    /** Set while the control drives its macro, so the macro's echo does not loop. */
    bool macroGuard = false;

    /** Connects the control to a module parameter (-1: none; -2 intensity, -3 bypass, -4
        enable). */
    void connectToProcessor (Processor* p, int parameterIndex);
    Processor* getConnectedProcessor() const { return targetProcessor.get(); }
    int getConnectedParameterIndex() const noexcept { return targetParameterIndex; }

    /** [any thread] The script function of two parameters the control calls instead of
        onControl (void: none); a copy, read whole. */
    juce::var getCustomControlCallback() const;

    /** [any thread] True when the control has its own script function. */
    bool hasCustomControlCallback() const;

    /** [audio thread, wait-free] Keeps the value of a change whose script callback must wait
        for the scripting thread; a later change before it runs replaces the value. False when
        a callback was waiting already. */
    bool deferControlCallback (double value) noexcept
    {
        deferredControlValue.store (value);
        return ! controlCallbackDeferred.exchange (true);
    }

    /** [scripting thread] The value of the waiting callback, which stops waiting; false when
        none waits. */
    bool takeDeferredControlCallback (double& value) noexcept
    {
        if (! controlCallbackDeferred.exchange (false))
            return false;

        value = deferredControlValue.load();
        return true;
    }

protected:
    /** Registers the next property with its default (index = registration order). */
    void addProperty (const juce::Identifier& id, const juce::var& defaultValue);

    void hideProperty (const juce::Identifier& id) { hiddenPropertyIds.addIfNotAlreadyThere (id); }
    void showProperty (const juce::Identifier& id) { hiddenPropertyIds.removeFirstMatchingValue (id); }

    /** Stores the value without followers (the label and the floating tile store otherwise). */
    void storeValue (const juce::var& newValue);

    /** Sets a record property as the tree's setProperty does (listeners hear of a change),
        with the assignment under the property lock and the notification outside it. */
    void writeRecordProperty (const juce::Identifier& id, const juce::var& newValue);

    juce::var currentValue { 0.0 };
    juce::Identifier componentName;
    juce::WeakReference<Content> ownerContent;
    std::atomic<bool> valueSetDuringInit { false }; // set from any thread a value comes from
    std::atomic<bool> controlCallbackDeferred { false };
    std::atomic<double> deferredControlValue { 0.0 };
    juce::Array<juce::Identifier> propertyIdList;
    juce::Array<juce::Identifier> hiddenPropertyIds;
    juce::Array<juce::Identifier> earlyPropertyIds;
    bool dropPropertiesEqualToDefault = true;
    AsyncControlCallbackSender controlCallbackSender;
    juce::ValueTree propertyState;
    PropertyLock propertyLock;
    std::bitset<64> initialisedMask;
    juce::WeakReference<ScriptComponent> linkTarget;
    juce::Array<juce::WeakReference<ScriptComponent>> linkedFollowers;
    juce::NamedValueSet defaultPropertyValues;
    juce::WeakReference<Processor> targetProcessor;
    int targetParameterIndex = -1;
    int macroSlot = -1;
    juce::Array<juce::WeakReference<SubComponentListener>> subComponentListeners;

private:
    /** Written on the scripting thread, read by control roads on any thread: under valueLock. */
    juce::var customControlCallback;

    void registerScriptMethods();
    void linkTo (const juce::String& targetName);
    void unlink();
    /** False (nothing moved) for a missing parent or one of this component's descendants. */
    bool moveToParent (const juce::String& parentName);
    void connectToProcessorWithId (const juce::String& id);
    void connectToParameter (const juce::String& id);
    void updatePropertyLink (const juce::Identifier& id, const juce::var& newValue);

    mutable juce::SpinLock valueLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptComponent)
    JUCE_DECLARE_NON_COPYABLE (ScriptComponent)
};

//==============================================================================
// Least form until the host parameter keeps its control informed: the link is only stored.
/** The link of a control to the host parameter made from it (null while there is none). */
class ScriptingApi::Content::PluginParameterConnector
{
public:
    virtual ~PluginParameterConnector() = default;

    void setConnected (juce::AudioProcessorParameter* p) noexcept { parameter = p; }
    juce::AudioProcessorParameter* getConnectedParameter() const noexcept { return parameter; }
    bool isConnected() const noexcept { return parameter != nullptr; }

private:
    juce::AudioProcessorParameter* parameter = nullptr;
};

//==============================================================================
/** A knob or slider. */
class ScriptingApi::Content::ScriptSlider : public ScriptComponent,
                                            public PluginParameterConnector
{
public:
    enum Properties
    {
        mode = ScriptComponent::numProperties,
        style,
        stepSize,
        middlePosition,
        suffix,
        filmstripImage,
        numStrips,
        isVertical,
        scaleFactor,
        mouseSensitivity,
        dragDirection,
        showValuePopup,
        showTextBox,
        numSliderProperties
    };

    /** The modes in index order ("mode" choices). */
    enum Mode
    {
        Frequency = 0,
        Decibel,
        Time,
        TempoSync,
        Linear,
        Discrete,
        Pan,
        NormalizedPercentage,
        numModes
    };

    /** The toolkit slider styles the style names select. */
    enum StyleIds
    {
        horizontalStyle = 2,
        verticalStyle = 3,
        knobStyle = 7,
        rangeStyle = 9
    };

    ScriptSlider (ProcessorWithScriptingContent* p, const juce::Identifier& name, int x = 0, int y = 0);
    ~ScriptSlider() override;

    juce::Identifier getObjectName() const override { return "ScriptSlider"; }
    bool supportsAutomation() const override { return true; }
    void resetToDefaultValue() override;
    void deactivateUnusedProperties() override;
    juce::StringArray getPropertyChoices (const juce::Identifier& id) const override;
    void changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify = juce::sendNotification) override;
    juce::Array<std::pair<int, juce::var>> getLinkedPropertyOverrides() const override;

    /** Adds "rangeMin" and "rangeMax" in "Range" style. */
    juce::ValueTree exportAsValueTree() const override;

    /** Takes "rangeMin" and "rangeMax" (0 and 1 when absent) in any style. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The value through the skewed range of "min", "max", "stepSize" and "middlePosition";
        nothing (0.0 when read) while the range has no valid middle or step. */
    void setValueNormalized (double normalised) override;
    double getValueNormalized() const override;

    //==============================================================================
    // Script methods.

    /** -1 clears the middle; a value on or outside the range takes the range's middle. */
    void setMidPoint (double newMiddle);

    /** "min" and "max" silently, then "stepSize". */
    void setRange (double newMin, double newMax, double newStepSize);

    /** A mode name (case-sensitive); a slider still on the old mode's defaults takes the new
        mode's range, step, suffix and middle. An unknown name only resets the mode index to
        Linear. */
    void setMode (const juce::String& modeName);

    /** "Knob", "Horizontal", "Vertical" or "Range"; another name keeps the style id but is
        stored. */
    void setStyle (const juce::String& styleName);

    /** The selection of a "Range" slider; outside that style these do nothing and the getters
        give 0 and 1. */
    void setMinValue (double newMin);
    void setMaxValue (double newMax);
    double getMinValue() const;
    double getMaxValue() const;

    /** True in "Range" style when the value lies in the selection, ends included. */
    bool contains (double value) const;

    int getModeIndex() const noexcept { return modeIndex.load(); }
    int getStyleId() const noexcept { return styleId.load(); }

    /** The filmstrip image of the "filmstripImage" reference (empty for the default skin). */
    juce::Image getImage() const;

private:
    bool isRangeStyle() const noexcept { return styleId.load() == rangeStyle; }
    void storeMidPoint (double newMiddle, juce::NotificationType notify);

    std::atomic<int> modeIndex { Linear };
    std::atomic<int> styleId { knobStyle };
    std::atomic<double> rangeMinValue { 0.0 };
    std::atomic<double> rangeMaxValue { 1.0 };

    struct PooledImage;
    std::unique_ptr<PooledImage> image;
};

/** A toggle or momentary button. */
class ScriptingApi::Content::ScriptButton : public ScriptComponent
{
public:
    ScriptButton (ProcessorWithScriptingContent* p, const juce::Identifier& name, int x = 0, int y = 0);
    ~ScriptButton() override;

    juce::Identifier getObjectName() const override { return "ScriptButton"; }
    bool supportsAutomation() const override { return true; }
    bool isButton() const noexcept override { return true; }
    void resetToDefaultValue() override;
    void deactivateUnusedProperties() override;
    juce::StringArray getPropertyChoices (const juce::Identifier& id) const override;
    void changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify = juce::sendNotification) override;

    /** Keeps the popup's description; position must be [x, y, w, h], else the area is emptied
        and a script error is thrown (the data stays). */
    void setPopupData (const juce::var& data, const juce::var& position);

    juce::var getPopupData() const { return popupData; }
    juce::Rectangle<int> getPopupPosition() const noexcept { return popupPosition; }

    juce::Image getImage() const;

private:
    juce::Rectangle<int> popupPosition;
    juce::var popupData;

    struct PooledImage;
    std::unique_ptr<PooledImage> image;
};

/** A choice list; its value is the 1-based item index. */
class ScriptingApi::Content::ScriptComboBox : public ScriptComponent
{
public:
    ScriptComboBox (ProcessorWithScriptingContent* p, const juce::Identifier& name, int x = 0, int y = 0);

    juce::Identifier getObjectName() const override { return "ScriptComboBox"; }
    bool supportsAutomation() const override { return true; }
    void resetToDefaultValue() override;
    void deactivateUnusedProperties() override;
    juce::StringArray getPropertyChoices (const juce::Identifier& id) const override;
    void changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify = juce::sendNotification) override;
    juce::Array<std::pair<int, juce::var>> getLinkedPropertyOverrides() const override;

    /** The item texts in order ("items" split at line feeds, empty lines dropped). */
    juce::StringArray getItemList() const;

    /** Appends a line with the text's first 128 characters; "min" becomes 1 and "max" the item
        count. */
    void addItem (const juce::String& newName);

    /** The text of the selected item (empty when none). */
    juce::String getItemText() const;
};

/** A text; its value is its "text" property. */
class ScriptingApi::Content::ScriptLabel : public ScriptComponent
{
public:
    ScriptLabel (ProcessorWithScriptingContent* p, const juce::Identifier& name, int x = 0, int y = 0);

    juce::Identifier getObjectName() const override { return "ScriptLabel"; }
    void resetToDefaultValue() override { setValue (juce::String()); }
    void deactivateUnusedProperties() override;
    juce::StringArray getPropertyChoices (const juce::Identifier& id) const override;
    bool acceptsMouseClicks() const override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    void changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify = juce::sendNotification) override;

    /** Texts only: stored as "text"; anything else is ignored. */
    void setValue (const juce::var& newValue) override;
    juce::var getValue() const override { return getScriptObjectPropertyAt (text); }

    /** Only while onInit runs; afterwards the call is ignored. */
    void setEditable (bool shouldBeEditable);
};

/** A script-painted area: it runs a timer, hears mouse events and preload changes, and may own
    child panels made at run time. */
class ScriptingApi::Content::ScriptPanel : public ScriptComponent,
                                           public SuspendableTimer,
                                           public MainController::SampleManager::PreloadListener
{
public:
    /** Reads its position from its record. */
    ScriptPanel (ProcessorWithScriptingContent* p, const juce::Identifier& name);
    ~ScriptPanel() override;

    /** A new panel without id that this one owns; the Content never lists it. */
    ScriptPanel* addChildPanel();

    /** True when the panel left the parent that owned it; false when it had none. */
    bool removeFromParent();

    /** The parent panel, void when there is none. */
    juce::var getParentPanel() const;
    juce::var getChildPanelList() const;
    int getNumChildPanels() const noexcept { return childPanels.size(); }
    bool isChildPanel() const noexcept { return childPanel; }

    /** A function runs as a low-priority scripting-thread job at each tick of the timer. */
    void setTimerCallback (const juce::var& timerFunction);

    /** A function gets each mouse event as a high-priority scripting-thread job. */
    void setMouseCallback (const juce::var& mouseFunction);

    /** A function gets each preload change as a bool (high priority); anything else stops the
        panel hearing them. */
    void setLoadingCallback (const juce::var& loadingFunction);

    /** [message thread] From the panel's widget: runs the mouse function while the Content is
        initialised and a panel that is no child is still in its list. */
    void mouseCallback (const juce::var& eventObject);

    /** [message thread] Posts the timer function's call on a message of its own; nothing while
        the previous tick's call waits or runs. */
    void timerCallback() override;
    void preloadStateChanged (bool isPreloading) override;

    /** The timer stops and the three callbacks are dropped (before a recompile). */
    void stopPendingTimers() override;

    bool hasTimerCallback() const noexcept { return timerCallbackHolder.isValid(); }
    bool hasMouseCallback() const noexcept { return mouseCallbackHolder.isValid(); }
    bool hasLoadingCallback() const noexcept { return loadingCallbackHolder.isValid(); }
    bool isListeningToPreloads() const noexcept { return listensToPreloads; }

    /** The graphics object its paint routine gets as g; the panel is its parent. */
    ScriptingObjects::GraphicsObject& getGraphics() noexcept { return *graphics; }

    juce::Identifier getObjectName() const override { return "ScriptPanel"; }
    bool supportsAutomation() const override { return true; }
    void resetToDefaultValue() override { setValue ((double) (float) (double) getScriptObjectPropertyAt (defaultValue)); }

    void changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify = juce::sendNotification) override;

    /** The base answer; a popup panel ("isPopupPanel") only while it is shown as a popup. */
    bool isVisibleInHierarchy (bool checkParents) const override;

    /** [any thread] Asks for a run of the paint routine: nothing with a fixed image or without a
        routine; off an audio thread a paint job (type 2) for the scripting thread, on one the
        pool's deferred-repaint queue (allocation-free). Off an audio thread, a request while a
        paint job waits adds nothing: that job paints the latest state. */
    void internalRepaint();

    /** [scripting thread] The paint job: runs the paint routine (only while the panel is showing
        unless forced) with the panel's graphics object and publishes what it drew. */
    virtual void runPaintRoutine (bool forced);

    /** The times the paint routine ran. */
    int getNumRepaints() const noexcept { return numRepaints.load(); }

    /** Keeps the script function that paints the panel; after onInit it paints at once. */
    void setPaintRoutine (const juce::var& paintFunction);
    const juce::var& getPaintRoutine() const noexcept { return paintRoutine; }

    /** The panel shows one region of a loaded image filling it from now on: its paint routine
        is dropped and repaint requests are ignored. With an x offset of 0 the region is the
        image's width wide and as high as the panel's proportions ask, at the y offset (kept
        inside the image); with a y offset of 0 the same across. Offsets in both directions, an
        image not loaded or a panel without area publish nothing. A name that is no text or an
        offset that is no number is ignored. */
    void setImage (const juce::var& imageName, const juce::var& xOffset, const juce::var& yOffset);
    bool usesFixedImageState() const noexcept { return usesFixedImage; }

    /** Shows the panel as a popup, closing every other shown one first when asked. */
    void showAsPopup (bool closeOthers);
    void closeAsPopup();
    bool isVisibleAsPopup() const noexcept { return popupVisible; }

    /** [message thread, script lock held] Cuts every queued paint off this panel: its module is
        going, and a paint already waiting for the script lock finds no panel once it has it. */
    void cancelPendingPaints() { masterReference.clear(); }

    /** A vector animation the panel plays instead of its drawing; the interface makes it. */
    class Animation : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Animation>;

        virtual bool isLoaded() const = 0;
        virtual int getNumFrames() const = 0;
        virtual int getCurrentFrame() const = 0;
        virtual double getFrameRate() const = 0;
        virtual void setFrame (int newFrame) = 0;

        /** Drawn at twice the size and scaled down, so it stays sharp on large screens. */
        virtual void setSize (int newWidth, int newHeight) = 0;
    };

    /** Makes an animation from its text for the panels of a main controller; null when the
        interface cannot. */
    using AnimationFactory = std::function<Animation::Ptr (MainController*, const juce::String&)>;

    /** The interface sets it when it starts; without one "setAnimation" loads nothing. */
    static void setAnimationFactory (AnimationFactory newFactory);

    /** Text replaces the animation (sized to the panel, at frame 0); empty text removes it. */
    void setAnimation (const juce::String& jsonText);

    /** The frame clamped to 0 .. the frame count; nothing without an animation. */
    void setAnimationFrame (int frameIndex);

    /** "active", "currentFrame", "numFrames" and "frameRate" of the animation (all 0 without). */
    juce::var getAnimationData() const { return animationData; }
    /** The message thread takes it while the scripting thread may replace it. */
    Animation::Ptr getAnimation() const
    {
        const juce::SpinLock::ScopedLockType sl (animationLock);
        return panelAnimation;
    }

    /** A modal popup panel is shown over the whole interface while it is visible. */
    void setIsModalPopup (bool shouldBeModal) noexcept { isModalPopup = shouldBeModal; }
    bool isModal() const noexcept { return isModalPopup; }

    /** internalRepaint on this panel and every panel whose record lies inside its record. */
    void repaintPanelAndChildren();

    /** The cursor the panel's widget shows: a copy of a path object's shape, its colour and the
        hit point (in the unit square, kept as given). Anything but a path object changes
        nothing; a hit point that is no array of two numbers keeps the old one. */
    void setMouseCursor (const juce::var& pathIcon, const juce::var& colour, const juce::var& hitPoint);

    struct MouseCursorInfo
    {
        juce::Path path;
        juce::Colour colour { juce::Colours::white };
        juce::Point<float> hitPoint;
    };

    /** [message thread] Read when the widget is built. */
    MouseCursorInfo getMouseCursorInfo() const;

    /** [scripting thread] Appends an image under the name a script loads it with. */
    void addLoadedImage (const juce::String& name, const juce::Image& image) { loadedImages.add ({ name, {}, image }); }

    /** [scripting thread] Loads an image reference from the image pool under a name: an entry
        of that name already holding the reference stays; one holding another reference takes
        the new load in place, loaded or not; otherwise a loaded image is appended and one that
        does not load adds nothing. */
    void loadImage (const juce::var& reference, const juce::var& prettyName);

    int getNumLoadedImages() const noexcept { return loadedImages.size(); }

    juce::StringArray getPropertyChoices (const juce::Identifier& id) const override;

    /** The image of the first entry loaded under exactly that name; null when that entry holds
        no valid image or no entry has the name. */
    juce::Image getLoadedImage (const juce::String& name) const
    {
        for (const auto& e : loadedImages)
            if (e.name == name)
                return e.image.isValid() ? e.image : juce::Image();

        return {};
    }

    /** [any thread] A weak reference to the panel; copying it allocates nothing, so the audio
        thread may queue a deferred repaint. */
    juce::WeakReference<ScriptPanel> getWeakReference() const noexcept { return self; }

    /** [scripting thread] One new step of the control undo manager that sets the panel's
        attribute in its processor from oldValue to newValue (the name is not used). Nothing
        outside an interface. */
    void setValueWithUndo (const juce::var& oldValue, const juce::var& newValue, const juce::var& actionName);

    /** Keeps the floating-tile layout a click opens, then its area: throws "Rectangle data is
        not an array" or "Rectangle array needs 4 elements" (the data stays, the area is kept). */
    void setPopupData (const juce::var& data, const juce::var& position);

    /** Keeps the area a drag of the panel stays in ([x, y, w, h]; anything else: no limit). */
    void setDraggingBounds (const juce::var& area);

    const juce::var& getPopupData() const noexcept { return popupData; }
    juce::Rectangle<int> getPopupPosition() const noexcept { return popupPosition; }
    juce::Rectangle<int> getDraggingBounds() const noexcept { return draggingBounds; }

private:
    /** Refreshes the object getAnimationData answers, keeping the same object. */
    void updateAnimationData();

    juce::var popupData;
    juce::Rectangle<int> popupPosition;
    juce::Rectangle<int> draggingBounds;

    struct LoadedImage
    {
        juce::String name;
        juce::String reference;
        juce::Image image;
    };

    std::atomic<int> numRepaints { 0 };
    MouseCursorInfo mouseCursor;
    mutable juce::SpinLock cursorLock;
    std::atomic<bool> popupVisible { false };
    std::atomic<bool> isModalPopup { false };
    Animation::Ptr panelAnimation;
    mutable juce::SpinLock animationLock;
    juce::var animationData;
    std::atomic<bool> usesFixedImage { false };
    juce::var paintRoutine;
    juce::ReferenceCountedObjectPtr<ScriptingObjects::GraphicsObject> graphics;
    juce::Array<LoadedImage> loadedImages;
    juce::WeakReference<ScriptPanel> self;

    WeakCallbackHolder timerCallbackHolder, mouseCallbackHolder, loadingCallbackHolder;
    // The tick copies the timer function on the message thread while a script or a recompile
    // replaces or drops it on the scripting thread.
    juce::CriticalSection timerCallbackLock;
    // True while a tick's call waits or runs, and while a repaint waits: a busy scripting thread
    // collects one of each, not one per tick or request. Shared with the jobs, which may outlive
    // the panel.
    const std::shared_ptr<std::atomic<bool>> tickQueued = std::make_shared<std::atomic<bool>> (false);
    const std::shared_ptr<std::atomic<bool>> repaintQueued = std::make_shared<std::atomic<bool>> (false);
    bool listensToPreloads = false;
    juce::WeakReference<ScriptPanel> parentPanel;
    juce::ReferenceCountedArray<ScriptPanel> childPanels;
    bool childPanel = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptPanel)
};

/** A curve that the script reads by index and a table editor shows: a table of its own (128
    values), the table of a module of the owning synth ("processorId" and "tableIndex") or that of
    a script table-data object.

    Threads: script methods on the thread that runs the script, getTableValue also on the audio
    thread (wait-free); the connection is swapped and read whole under a spin lock. */
class ScriptingApi::Content::ScriptTable : public ScriptComponent
{
public:
    enum Properties
    {
        tableIndex = ScriptComponent::numProperties,
        customColours,
        numTableProperties
    };

    ScriptTable (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x = 0, int y = 0);
    ~ScriptTable() override;

    juce::Identifier getObjectName() const override { return "ScriptTable"; }
    void deactivateUnusedProperties() override;

    /** "processorId": the modules with lookup tables, only for a MIDI script processor. */
    juce::StringArray getPropertyChoices (const juce::Identifier& id) const override;

    /** "processorId" and "tableIndex" connect to that module's table; "parameterId" is dropped. */
    void changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify = juce::sendNotification) override;

    /** [any thread, wait-free] The script's read: the value becomes the index; a connected
        table gives its entry (a sample lookup table interpolated), -1 when the connection has no
        table; the own table moves the editors' ruler to index / 128 and gives its entry. An
        index outside the table reads the nearest end entry. */
    float getTableValue (int index);

    /** Connects to table number index of the module with that id in the owning synth (only
        for a MIDI script processor). An empty or blank id changes nothing; an id no module with
        tables has goes back to the own table. */
    void connectToModuleTable (const juce::String& processorId, int index);

    /** A table-data object's table becomes the table in use; anything else goes back to the own
        table. */
    void referToData (const juce::var& tableData);

    /** The owned table (128 points). */
    MidiTable& getTable() noexcept { return table; }

    /** The table the component edits: the connected one (null when the connection has none),
        else the owned one. */
    Table* getTableInUse() noexcept;

    /** The module whose table is edited (null while the owned table or a data object's is). */
    Processor* getConnectedTableProcessor() const noexcept;

    /** True while the table is one of a table-data object. */
    bool refersToData() const noexcept;

    /** The editors that show the table follow the position the script read last. */
    LookupTableProcessor::TableChangeBroadcaster& getTableChangeBroadcaster() noexcept { return broadcaster; }

    /** The table in use goes back to its default graph and its editors redraw. */
    void resetToDefaultValue() override;

    /** The base node with "data": the table in use as its text (nothing without a table). */
    juce::ValueTree exportAsValueTree() const override;

    /** The base restore, then "data" into the table in use, whose editors redraw. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** [scripting thread] The normalised x positions a dragged point snaps to (kept whatever it
        is: the editors take arrays only). The editors hear of it as a "parameterId" change. */
    void setSnapValues (const juce::var& snapValues);
    juce::var getSnapValues() const;

    /** [scripting thread] A function (x, y) whose text the editor shows while a point is
        dragged. */
    void setTablePopupFunction (const juce::var& f);
    juce::var getTablePopupFunction() const;

    /** The popup function goes with the script that made it (before a recompile). */
    void stopPendingTimers() override { setTablePopupFunction ({}); }

private:
    struct Connection
    {
        juce::WeakReference<Table> table;
        juce::WeakReference<Processor> processor;
        bool useOtherTable = false;
    };

    /** The connection's targets while they live, read under the lock without copying a
        reference (wait-free: nothing to release on the audio thread). */
    struct ConnectionTargets
    {
        Table* table = nullptr;
        Processor* processor = nullptr;
        bool useOtherTable = false;
    };

    ConnectionTargets getConnection() const noexcept;

    /** Swaps the connection in under the lock; the old one is released after it. */
    void setConnection (Connection c);

    LookupTableProcessor::TableChangeBroadcaster broadcaster;
    MidiTable table;
    mutable juce::SpinLock connectionLock;
    Connection connection;
    mutable juce::SpinLock scriptDataLock;
    juce::var snapValueList, popupFunction;
};

/** An image of the image pool, optionally taking mouse events. */
class ScriptingApi::Content::ScriptImage : public ScriptComponent
{
public:
    enum Properties
    {
        alpha = ScriptComponent::numProperties,
        fileName,
        offset,
        scale,
        allowCallbacks,
        popupMenuItems,
        popupOnRightClick,
        numImageProperties
    };

    ScriptImage (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x = 0, int y = 0);
    ~ScriptImage() override;

    juce::Identifier getObjectName() const override { return "ScriptImage"; }
    void deactivateUnusedProperties() override;
    juce::StringArray getPropertyChoices (const juce::Identifier& id) const override;
    void resetToDefaultValue() override { setValue (0); }
    juce::String getValueText() const override { return getScriptObjectPropertyAt (fileName).toString(); }

    /** A new "fileName" loads the image it names. */
    void changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify = juce::sendNotification) override;

    /** Loads the named image from the pools (an expansion's pool when the name points into
        one) and stores the name; an empty name releases the image. A name the pools cannot
        resolve leaves no image but is stored. */
    void setImageFile (const juce::String& name, bool forceUseRealFile);

    /** Sets "alpha" (through single precision). */
    void setAlpha (double newAlpha);

    /** [any thread] The loaded image; without one a new transparent image of the component's
        size (each side 1 .. maximumEmptyImageSize). May allocate. */
    juce::Image getImage() const;

    /** [any thread] True while an image is loaded. */
    bool hasImage() const;

    /** The largest side of the image shown without a file: a script's huge size must not
        allocate gigabytes. */
    static constexpr int maximumEmptyImageSize = 2048;

private:
    void loadImageNamed (const juce::String& name);

    struct PooledImage;
    std::unique_ptr<PooledImage> image;
};

/** A scrolling area for other components, or a list of text rows. */
class ScriptingApi::Content::ScriptedViewport : public ScriptComponent
{
public:
    enum Properties
    {
        scrollBarThickness = ScriptComponent::numProperties,
        autoHide,
        useList,
        items,
        fontName,
        fontSize,
        fontStyle,
        alignment,
        numViewportProperties
    };

    ScriptedViewport (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x = 0, int y = 0);

    juce::Identifier getObjectName() const override { return "ScriptedViewport"; }
    void deactivateUnusedProperties() override;
    juce::StringArray getPropertyChoices (const juce::Identifier& id) const override;
    void resetToDefaultValue() override { setValue ((int) getScriptObjectPropertyAt (defaultValue)); }

    /** "items" is split into the row list, one entry per line. */
    void changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify = juce::sendNotification) override;

    /** The rows of "items". */
    juce::StringArray getItemList() const;

    /** The base's, then "items" and "useList" taken from the component linked to. */
    juce::Array<std::pair<int, juce::var>> getLinkedPropertyOverrides() const override;

private:
    void setItemList (const juce::String& text);

    mutable juce::SpinLock itemLock;
    juce::StringArray itemList;
};

/** The audio file of a module, shown as a waveform. */
class ScriptingApi::Content::ScriptAudioWaveform : public ScriptComponent
{
public:
    enum Properties
    {
        itemColour3 = ScriptComponent::numProperties,
        opaque,
        showLines,
        showFileName,
        sampleIndex,
        numWaveformProperties
    };

    ScriptAudioWaveform (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x = 0, int y = 0);

    juce::Identifier getObjectName() const override { return "ScriptAudioWaveform"; }
    void deactivateUnusedProperties() override;

    /** "processorId": audio-sample modules, samplers, then every module with complex data,
        only for a MIDI script processor. */
    juce::StringArray getPropertyChoices (const juce::Identifier& id) const override;

    /** A connected audio-sample module unloads its file; otherwise nothing changes. */
    void resetToDefaultValue() override;

    /** "sampleIndex" takes the connected module's audio file at that index when it has one
        there; "parameterId" is dropped. */
    void changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify = juce::sendNotification) override;

    /** The base node; connected to an audio-sample module also "rangeStart", "rangeEnd" and
        "fileName" (the module's file reference). */
    juce::ValueTree exportAsValueTree() const override;

    /** Connected to an audio-sample module, a node with an id and a "fileName" loads that file
        into it and sets its range ("rangeEnd" raised to "rangeStart"); the component's own
        value is not read back. [message or loading thread] Reads the file. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The script audio file the waveform shows (an "AudioFile" object; anything else shows
        none). */
    void setScriptAudioFile (const juce::var& audioFile);
    ScriptingObjects::ScriptAudioFile* getScriptAudioFile() const;

private:
    mutable juce::SpinLock audioFileLock;
    juce::var audioFileObject;
};

/** A row of sliders whose values the processor reads by index: the values of its own data
    (16 sliders at first), of a module's slider pack in the owning synth ("processorId" and
    "SliderPackIndex") or of a script slider-pack data object. While it shows other data, the
    properties that shape its own data ("sliderAmount", the range, the flags) are dropped.

    Threads: script methods on the thread that runs the script (reads and single writes also on
    the audio thread: wait-free); the other data is swapped and read under a spin lock. */
class ScriptingApi::Content::ScriptSliderPack : public ScriptComponent
{
public:
    enum Properties
    {
        sliderAmount = ScriptComponent::numProperties,
        stepSize,
        flashActive,
        showValueOverlay,
        SliderPackIndex,
        numSliderPackProperties
    };

    ScriptSliderPack (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x = 0, int y = 0);
    ~ScriptSliderPack() override;

    juce::Identifier getObjectName() const override { return "ScriptSliderPack"; }
    void deactivateUnusedProperties() override;

    /** "processorId": the modules with slider packs, only for a MIDI script processor. */
    juce::StringArray getPropertyChoices (const juce::Identifier& id) const override;

    /** "sliderAmount", "min", "max", "stepSize" and the two flags shape the own data (dropped
        while other data is shown); "processorId" and "SliderPackIndex" connect to a module's
        pack; "parameterId" is dropped. */
    void changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify = juce::sendNotification) override;

    /** Every slider back to "defaultValue", told once. */
    void resetToDefaultValue() override;

    /** [non-audio thread] A copy of the values (an array of numbers): a script writing into it
        changes nothing the audio thread reads. May allocate. */
    juce::var getValue() const override;

    /** Stores the value; an array also replaces the values (one slider per element). */
    void setValue (const juce::var& newValue) override;

    /** The base node with "data": the values as Base64 text of 32-bit floats. */
    juce::ValueTree exportAsValueTree() const override;

    /** The base restore, then "data" back into the values (an empty or damaged text changes
        nothing; values outside the data's range are clamped, NaN becomes 0). */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The data in use: the other data while it lives, else the own data. */
    SliderPackData& getSliderPackData() noexcept;
    const SliderPackData& getSliderPackData() const noexcept;

    /** The module whose data is shown (null while the own data or a data object's is). */
    Processor* getConnectedPackProcessor() const noexcept;

    /** True while other data (a module's or a data object's) is shown. */
    bool refersToOtherData() const noexcept;

    //==============================================================================
    // Script methods.

    /** [any thread] One value, told to the editors, without undo; an index outside is ignored. */
    void setSliderAtIndex (int index, double value);

    /** [any thread] Marks the slider for the editors to flash and gives its value (0 outside). */
    double getSliderValueAt (int index);

    /** [any thread] Every value, then one update. */
    void setAllValues (double value);

    int getNumSliders() const;

    /** A slider-pack data object's data becomes the data in use; anything else changes
        nothing. */
    void referToData (const juce::var& sliderPackData);

    /** [scripting thread] numSliders + 1 normalised edges of the bars; an array of another
        length (or anything but an array) is refused and the widths stay as they were. */
    void setWidthArray (const juce::var& normalizedWidths);
    juce::var getWidthArray() const;

    /** Shows slider pack connectedPackIndex of the module with that id in the owning synth
        (only for a MIDI script processor): an empty or blank id changes nothing, an id no
        module with slider packs has goes back to the own data. */
    void connectToModulePack (const juce::String& processorId);

    /** The data in use with what keeps it alive: the message thread's readers hold it, so a
        data object the script drops meanwhile is freed after they have read. */
    struct DataInUse
    {
        juce::var holder;
        SliderPackData* data = nullptr;
    };

    /** [non-audio thread] The data in use and its holder, read together. */
    DataInUse getDataInUse() const noexcept;

private:
    SliderPackData* getOtherData() const noexcept;
    void setOtherData (SliderPackData* other, Processor* module, juce::var holder = {});

    mutable juce::SpinLock widthLock;
    juce::var widthArray;
    juce::String connectedPackId;
    int connectedPackIndex = 0;
    SliderPackData data;

    mutable juce::SpinLock otherDataLock;
    juce::WeakReference<SliderPackData> otherData;
    juce::WeakReference<Processor> connectedProcessor;
    juce::var otherDataObject; // a data object the script refers to lives while it is shown
};

/** An embedded floating-tile panel, described by JSON. */
class ScriptingApi::Content::ScriptFloatingTile : public ScriptComponent
{
public:
    enum Properties
    {
        itemColour3 = ScriptComponent::numProperties,
        updateAfterInit,
        ContentType,
        Font,
        FontSize,
        Data,
        numFloatingTileProperties
    };

    ScriptFloatingTile (ProcessorWithScriptingContent* p, const juce::Identifier& n, int x = 0, int y = 0);

    juce::Identifier getObjectName() const override { return "ScriptFloatingTile"; }
    void deactivateUnusedProperties() override;
    juce::StringArray getPropertyChoices (const juce::Identifier& id) const override;
    void resetToDefaultValue() override { setValue (0); }

    /** Only stored: a tile has no followers and no control road. */
    void setValue (const juce::var& newValue) override { storeValue (newValue); }

    /** "ContentType" becomes the description's "Type", the colours go into its "ColourData"
        ("itemColour" as "itemColour1"), "Font" and "FontSize" are copied and a "Data" object text
        is merged into it; then the property is stored as every other. */
    void changeProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType notify = juce::sendNotification) override;

    /** The panel description: an empty object until a property or setContentData wrote it. */
    juce::var getContentData();

    /** Replaces the description whole; for an object, "ContentType" then takes its "Type" and its
        listeners hear it even when it is unchanged. Anything else is only stored. */
    void setContentData (const juce::var& data);

    /** The interface layer gives the ids of its front-end panel types ("ContentType" choices)
        at set-up. [message thread] */
    static void setPanelTypeNames (const juce::StringArray& names);

private:
    mutable juce::SpinLock descriptionLock;
    juce::var panelDescription;
};

//==============================================================================
namespace ContentDetail
{
/** Constructs a component type: the panel reads its position from its record. */
template <class T>
T* construct (ProcessorWithScriptingContent* p, const juce::Identifier& name, int x, int y)
{
    if constexpr (std::is_same_v<T, ScriptingApi::Content::ScriptPanel>)
    {
        juce::ignoreUnused (x, y);
        return new T (p, name);
    }
    else
    {
        return new T (p, name, x, y);
    }
}

/** The object name of a type, without constructing it. */
template <class T>
juce::Identifier typeNameOf();

template <>
inline juce::Identifier typeNameOf<ScriptingApi::Content::ScriptButton>()
{
    return "ScriptButton";
}

template <>
inline juce::Identifier typeNameOf<ScriptingApi::Content::ScriptSlider>()
{
    return "ScriptSlider";
}

template <>
inline juce::Identifier typeNameOf<ScriptingApi::Content::ScriptLabel>()
{
    return "ScriptLabel";
}

template <>
inline juce::Identifier typeNameOf<ScriptingApi::Content::ScriptComboBox>()
{
    return "ScriptComboBox";
}

template <>
inline juce::Identifier typeNameOf<ScriptingApi::Content::ScriptTable>()
{
    return "ScriptTable";
}

template <>
inline juce::Identifier typeNameOf<ScriptingApi::Content::ScriptImage>()
{
    return "ScriptImage";
}

template <>
inline juce::Identifier typeNameOf<ScriptingApi::Content::ScriptedViewport>()
{
    return "ScriptedViewport";
}

template <>
inline juce::Identifier typeNameOf<ScriptingApi::Content::ScriptPanel>()
{
    return "ScriptPanel";
}

template <>
inline juce::Identifier typeNameOf<ScriptingApi::Content::ScriptAudioWaveform>()
{
    return "ScriptAudioWaveform";
}

template <>
inline juce::Identifier typeNameOf<ScriptingApi::Content::ScriptSliderPack>()
{
    return "ScriptSliderPack";
}

template <>
inline juce::Identifier typeNameOf<ScriptingApi::Content::ScriptFloatingTile>()
{
    return "ScriptFloatingTile";
}
} // namespace ContentDetail

template <class T>
T* ScriptingApi::Content::addComponent (const juce::Identifier& componentName, int newX, int newY)
{
    if (! allowGuiCreation)
        return nullptr;

    if (auto* existing = getComponentWithName (componentName))
    {
        // A component of another type is left alone: the script gets a null reference.
        auto* sameType = dynamic_cast<T*> (existing);

        if (sameType != nullptr)
        {
            sameType->setScriptObjectProperty (ScriptComponent::x, newX);
            sameType->setScriptObjectProperty (ScriptComponent::y, newY);
        }

        return sameType;
    }

    addComponentRecord (ContentDetail::typeNameOf<T>(), componentName, newX, newY);

    auto* c = ContentDetail::construct<T> (owner, componentName, newX, newY);
    components.add (c);
    applyStoredValue (*c);
    return c;
}

} // namespace tovel
