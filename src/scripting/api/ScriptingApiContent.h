#pragma once

#include "core/processors/Processor.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace tovel
{

class ProcessorWithScriptingContent;

struct ScriptingApi
{
    class Message;
    class Synth;

    // Least form until the scripting API is built: script-created components as property trees,
    // with the properties the engine core and the host parameters read.
    /** The interface a script builds: its components in creation order. */
    class Content
    {
    public:
        /** One script-created control; its properties live in a value tree keyed by name. */
        class ScriptComponent : public juce::ReferenceCountedObject
        {
        public:
            using Ptr = juce::ReferenceCountedObjectPtr<ScriptComponent>;

            ScriptComponent (Content* parent, const juce::Identifier& name);

            const juce::Identifier& getName() const noexcept { return name; }

            /** The property's value, or the component kind's default when it was never set. */
            juce::var getScriptObjectProperty (const juce::Identifier& id) const;
            void setScriptObjectProperty (const juce::Identifier& id, const juce::var& value);

            /** True for the kinds that can be plug-in parameters: sliders, buttons, combo boxes
                and panels. */
            virtual bool isAutomatable() const { return false; }

            /** The control's value (what the processor's attribute at its index reads). */
            /** [any thread] The host, the interface and the scripting thread change values at
                the same time; a spin lock keeps each read and write whole. */
            juce::var getValue() const
            {
                const juce::SpinLock::ScopedLockType sl (valueLock);
                return value;
            }

            void setValue (const juce::var& newValue)
            {
                const juce::SpinLock::ScopedLockType sl (valueLock);
                value = newValue;
            }

            const juce::ValueTree& getPropertyTree() const noexcept { return properties; }

            /** The macro slot the control drives ("macroControl"), -1 for none. */
            int getMacroIndex() const { return (int) getScriptObjectProperty ("macroControl"); }

            /** Set while the control drives its macro, so the macro's echo does not loop. */
            bool macroGuard = false;

            /** The module parameter the control drives (-1: none; -2 intensity, -3 bypass,
                -4 enable). */
            void connectToProcessor (Processor* p, int parameterIndex)
            {
                connectedProcessor = p;
                connectedParameterIndex = parameterIndex;
            }

            Processor* getConnectedProcessor() const { return connectedProcessor.get(); }
            int getConnectedParameterIndex() const noexcept { return connectedParameterIndex; }

            /** The script function the script gave this control for its changes (void: none). */
            juce::var customControlCallback;

        protected:
            /** Defaults every kind shares ("min" 0, "max" 1, …); kinds add their own. */
            virtual juce::var getDefaultProperty (const juce::Identifier& id) const;

        private:
            Content* parent;
            juce::Identifier name;
            juce::ValueTree properties { "Component" };
            juce::var value { 0.0 };
            mutable juce::SpinLock valueLock;
            juce::WeakReference<Processor> connectedProcessor;
            int connectedParameterIndex = -1;
        };

        class ScriptSlider : public ScriptComponent
        {
        public:
            using ScriptComponent::ScriptComponent;
            bool isAutomatable() const override { return true; }

        protected:
            juce::var getDefaultProperty (const juce::Identifier& id) const override;
        };

        class ScriptButton : public ScriptComponent
        {
        public:
            using ScriptComponent::ScriptComponent;
            bool isAutomatable() const override { return true; }

        protected:
            juce::var getDefaultProperty (const juce::Identifier& id) const override;
        };

        class ScriptComboBox : public ScriptComponent
        {
        public:
            using ScriptComponent::ScriptComponent;
            bool isAutomatable() const override { return true; }

            /** The item texts in order ("items", one per line). */
            juce::StringArray getItemList() const;

        protected:
            juce::var getDefaultProperty (const juce::Identifier& id) const override;
        };

        class ScriptPanel : public ScriptComponent
        {
        public:
            ScriptPanel (Content* parent, const juce::Identifier& name) : ScriptComponent (parent, name)
            {
                // Made here, after the weak-reference master exists, so later copies allocate nothing.
                self = this;
            }
            ~ScriptPanel() override { masterReference.clear(); }

            bool isAutomatable() const override { return true; }

            /** [scripting thread] Runs the panel's paint routine (forced: also when hidden).
                Least form until script panels are built: counts the repaints. */
            virtual void internalRepaint (bool forced)
            {
                juce::ignoreUnused (forced);
                ++numRepaints;
            }

            int getNumRepaints() const noexcept { return numRepaints.load(); }

            /** [any thread] A weak reference to the panel; copying it allocates nothing, so the
                audio thread may queue a deferred repaint. */
            juce::WeakReference<ScriptPanel> getWeakReference() const noexcept { return self; }

        private:
            std::atomic<int> numRepaints { 0 };
            juce::WeakReference<ScriptPanel> self;

            JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptPanel)
        };

        class ScriptLabel : public ScriptComponent
        {
        public:
            using ScriptComponent::ScriptComponent;
        };

        explicit Content (ProcessorWithScriptingContent* owner) : owner (owner) {}

        /** Adds a component (the script's "addKnob" and friends arrive with the API). */
        ScriptComponent* addComponent (ScriptComponent* c);

        int getNumComponents() const noexcept { return components.size(); }

        /** The index of the component, or -1. */
        int indexOfComponent (const ScriptComponent* c) const { return components.indexOf (c); }
        ScriptComponent* getComponent (int index) const { return components[index].get(); }

        /** The values of all controls as a "Content" tree with one "Control" child each. */
        juce::ValueTree exportAsValueTree() const;

        /** Restores the values of the controls named in a "Content" tree. */
        void restoreFromValueTree (const juce::ValueTree& v);

        ProcessorWithScriptingContent* getScriptProcessor() const noexcept { return owner; }

        /** The stored component tree ("ContentProperties": one child per component, its "id"
            the component's name); it describes the interface before the script has run. */
        juce::ValueTree& getContentProperties() noexcept { return contentProperties; }
        const juce::ValueTree& getContentProperties() const noexcept { return contentProperties; }

    private:
        ProcessorWithScriptingContent* owner;
        juce::ReferenceCountedArray<ScriptComponent> components;
        juce::ValueTree contentProperties { "ContentProperties" };
    };
};

} // namespace tovel
