#pragma once

#include "core/controller/GlobalScriptCompileBroadcaster.h"
#include "core/processors/Processor.h"
#include "scripting/api/ScriptingApiContent.h"
#include "tools/SafeChangeBroadcaster.h"
#include "ui/scripted/AsyncValueTreePropertyListener.h"
#include "ui/scripted/ScriptCreatedComponentWrapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

class JavascriptProcessor;
class ProcessorWithScriptingContent;

/** The widget that shows the interface a script built in its Content: one wrapper (and widget)
    per script component, nested as the components' "parentComponent" properties say, rebuilt
    when the script is recompiled or the Content rebuilt, and a "Rebuilding..." veil while a
    rebuild runs. A script panel can be shown modally over everything.

    Threads: [message thread]; onScriptCompiled and contentWasRebuilt may come from any thread
    and only queue a rebuild for the message thread. */
class ScriptContentComponent : public juce::Component,
                               public SafeChangeListener,
                               public GlobalScriptCompileListener,
                               public ScriptingApi::Content::RebuildListener,
                               public AsyncValueTreePropertyListener,
                               public Processor::DeleteListener
{
public:
    /** Covers the interface while a script panel is shown modally; a click closes it. */
    class ModalOverlay : public juce::Component
    {
    public:
        explicit ModalOverlay (ScriptContentComponent& o) : owner (o) {}

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0x99000000)); }
        void mouseDown (const juce::MouseEvent&) override { closeModalPanel(); }

        /** Hides the overlay and the panel's widget; the panel is no longer shown as a popup. */
        void closeModalPanel();

        juce::WeakReference<ScriptingApi::Content::ScriptPanel> shownPanel;
        juce::Component::SafePointer<juce::Component> shownWidget;

    private:
        ScriptContentComponent& owner;
    };

    /** Moves a rebuild to the message thread (at once when already there). */
    class ContentRebuildNotifier : public juce::AsyncUpdater
    {
    public:
        explicit ContentRebuildNotifier (ScriptContentComponent& o) : owner (o) {}

        void notify (ScriptingApi::Content* c);
        void handleAsyncUpdate() override;

    private:
        juce::CriticalSection lock;
        juce::WeakReference<ScriptingApi::Content> contentToShow;
        ScriptContentComponent& owner;
    };

    /** Registers at the processor's Content, shows it, and listens for compiles, changes and
        the processor's deletion. */
    explicit ScriptContentComponent (ProcessorWithScriptingContent* p);
    ~ScriptContentComponent() override;

    /** Rebuilds every wrapper for that Content; null changes nothing. */
    void showContent (ScriptingApi::Content* c);

    /** Stops listening to the wrapped components and deletes the wrappers with their widgets. */
    void clearWrappers();

    /** Brings every widget in line with its component: visibility, parent, bounds, value,
        a Range slider's selection. */
    void refreshAllWrappers();

    /** Moves a widget under the widget its component's "parentComponent" names (or back to this
        component when it names none). */
    void reattachToParent (ScriptCreatedComponentWrapper& wrapper);

    //==============================================================================
    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    void contentWasRebuilt() override;
    void contentRebuildStateChanged (bool isRebuilding) override;
    void scriptWasCompiled (JavascriptProcessor* p) override;
    void onProcessorDeleted (Processor* p) override;
    void onRebuildRequested (bool) override {}
    void handleQueuedPropertyChange (juce::ValueTree&, const juce::Identifier&) override {}

    void resized() override;
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics& g) override;

    //==============================================================================
    /** The script processor shown (null once it is deleted). */
    JavascriptProcessor* getScriptProcessor() const;

    /** The processor as the owner of the Content (null once it is deleted). */
    ProcessorWithScriptingContent* getContentProcessor() const;

    ScriptingApi::Content* getShownContent() const noexcept { return shownContent.get(); }
    ScriptCreatedComponentWrapper::ValuePopup::Properties* getValuePopupProperties() const noexcept { return popupProperties.get(); }

    int getNumWrappers() const noexcept { return wrappers.size(); }
    ScriptCreatedComponentWrapper* getWrapper (int i) const noexcept { return wrappers[i]; }

    /** The widget of the component with that name, or null. */
    juce::Component* getWidgetFor (const juce::Identifier& componentName) const;

    bool isRebuilding() const noexcept { return rebuilding; }
    ModalOverlay& getModalOverlay() noexcept { return modalOverlay; }

private:
    void checkMacroConnections();
    void addParentAsMouseListener();

    ModalOverlay modalOverlay { *this };
    ContentRebuildNotifier rebuildNotifier { *this };
    bool rebuilding = false;
    juce::WeakReference<ScriptingApi::Content> shownContent;
    ProcessorWithScriptingContent* scriptProcessor;
    juce::WeakReference<Processor> processor;
    juce::OwnedArray<ScriptCreatedComponentWrapper> wrappers;
    ScriptCreatedComponentWrapper::ValuePopup::Properties::Ptr popupProperties;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptContentComponent)
    JUCE_DECLARE_NON_COPYABLE (ScriptContentComponent)
};

} // namespace tovel
