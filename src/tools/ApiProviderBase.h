#pragma once

#include "tools/DebugInformationBase.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace tovel
{

/** What inspection views (watch table, value hovers, autocompletion, the breakpoint view) ask
    of something that runs script code: a flat list of debug rows and a few look-ups by source
    text. The interpreter engine is the one provider; a script module hands out its engine's.
*/
class ApiProviderBase
{
public:
    class ApiComponentBase;

    /** A module whose script can be inspected and edited: what its code editors, autocomplete
        lists and watch tables ask of it. Every operation but getProviderBase has a default that
        does nothing, so an owner offers only what it has. [message thread] */
    class Holder
    {
    public:
        /** Repaints the owner's editors later: the breakpoint marks change on other threads. */
        class RepaintUpdater : public juce::AsyncUpdater
        {
        public:
            ~RepaintUpdater() override { cancelPendingUpdate(); }

            void handleAsyncUpdate() override;

            juce::Array<juce::Component::SafePointer<juce::CodeEditorComponent>> editors;
        };

        Holder() = default;
        virtual ~Holder();

        /** The provider of the last compilation, or null. */
        virtual ApiProviderBase* getProviderBase() = 0;

        virtual int getCodeFontSize() const { return 15; }
        virtual void setActiveEditor (juce::CodeEditorComponent& editor, juce::CodeDocument::Position caretPosition);
        virtual juce::CodeEditorComponent* getActiveEditor() { return nullptr; }

        /** The API description: one child per class, one grandchild per method. */
        virtual juce::ValueTree getApiTree() { return {}; }

        virtual void jumpToDefinition (const juce::String& token, const juce::String& namespaceId);

        /** Tells every registered view that still exists that the provider's data changed. */
        virtual void notifyComponents();

        /** A key the owner wants for itself (true consumes it). */
        virtual bool handleKeyPress (const juce::KeyPress& key, juce::CodeEditorComponent& editor);
        virtual void addPopupMenuItems (juce::PopupMenu& menu, juce::CodeEditorComponent& editor, const juce::MouseEvent* e);
        virtual bool performPopupMenuAction (int menuId, juce::CodeEditorComponent& editor);
        virtual void handleBreakpoints (const juce::Identifier& snippetId, juce::Graphics& g, juce::CodeEditorComponent& editor);
        virtual void handleBreakpointClick (const juce::Identifier& snippetId, juce::CodeEditorComponent& editor, const juce::MouseEvent& e);

        void addEditor (juce::CodeEditorComponent& editor);
        void removeEditor (juce::CodeEditorComponent& editor);
        void triggerEditorRepaint() { repaintUpdater.triggerAsyncUpdate(); }
        int getNumEditors() const noexcept { return repaintUpdater.editors.size(); }

        /** Appends the view unless it is registered already. */
        void registerComponent (ApiComponentBase* c);

        /** Removes every entry for the view. */
        void deregisterComponent (ApiComponentBase* c);

        int getNumRegisteredComponents() const noexcept { return registeredComponents.size(); }

    private:
        juce::Array<juce::WeakReference<ApiComponentBase>> registeredComponents;
        RepaintUpdater repaintUpdater;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Holder)
        JUCE_DECLARE_NON_COPYABLE (Holder)
    };

    /** A view that shows a holder's provider data; registered at the holder while it lives. */
    class ApiComponentBase
    {
    public:
        /** What the holder calls when its provider's data changed. */
        virtual void providerWasRebuilt() {}

        explicit ApiComponentBase (Holder* h);
        virtual ~ApiComponentBase();

        /** The holder's provider, or null when there is no holder (any more). */
        ApiProviderBase* getProviderBase();

        Holder* getHolder() const noexcept { return holder.get(); }

    protected:
        /** Moves the registration from the old holder to the new one (either may be null). */
        void setHolder (Holder* newHolder);

    private:
        juce::WeakReference<Holder> holder;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ApiComponentBase)
        JUCE_DECLARE_NON_COPYABLE (ApiComponentBase)
    };

    virtual ~ApiProviderBase() = default;

    /** [message thread] The number of rows, and the row at an index (null past the end).
        Takes the provider's debug lock. */
    virtual int getNumDebugObjects() const = 0;
    virtual DebugInformationBase::Ptr getDebugInformation (int index) = 0;

    /** The letter and colour that views show for a row kind; white and 'U' unless the provider
        knows better. */
    virtual void getColourAndLetterForType (int type, juce::Colour& colour, char& letter) const;

    /** The text a hover over that source text shows; empty when there is nothing to say. */
    virtual juce::String getHoverString (const juce::String& token)
    {
        juce::ignoreUnused (token);
        return {};
    }

    /** The object the source text names, or null. */
    virtual DebugableObjectBase* getDebugObject (const juce::String& token)
    {
        juce::ignoreUnused (token);
        return nullptr;
    }

    /** [message thread] The first listed object whose object name, or else instance name, is the
        name, leaving out internal objects; null for an empty name or no match. Unlike
        getDebugObject it only looks names up and evaluates nothing. */
    virtual DebugableObjectBase* getDebugObjectByName (const juce::String& name);
};

} // namespace tovel
