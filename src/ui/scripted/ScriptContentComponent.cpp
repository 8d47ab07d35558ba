/*
 * Turns the script components of a Content into a tree of widgets and keeps the two in step.
 * showContent does the main work: it makes wrapper i for component i, nests the widgets, repairs
 * macro connections and then refreshes everything. Rebuild and compile notices reach it through
 * the notifier, which carries them to the message thread, while value changes arrive at
 * changeListenerCallback and touch a single wrapper. Lookups go by index, so the wrapper list and
 * the Content's component list must stay in the same order. Content, processor and popup widgets
 * are held weakly, because each can disappear before this component does.
 */
#include "ui/scripted/ScriptContentComponent.h"

#include "core/controller/CodeHandler.h"
#include "core/controller/MacroManager.h"
#include "core/controller/MainController.h"
#include "core/synths/ModulatorSynthChain.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "tools/DelayedFunctionCaller.h"
#include "ui/scripted/ScriptComponentWrapperFactory.h"
#include "ui/widgets/MacroControlledObject.h"
#include "ui/widgets/SharedFontSet.h"
#include "ui/widgets/TableEditor.h"

namespace tovel
{

namespace
{
ScriptingApi::Content* contentOf (ProcessorWithScriptingContent* p)
{
    return p != nullptr ? p->getScriptingContent() : nullptr;
}

// The base class is constructed from these results before any member exists, so a null processor
// or a missing Content has to be handled here: the listener then gets an invalid tree and a null
// dispatcher.
juce::ValueTree contentTreeOf (ProcessorWithScriptingContent* p)
{
    auto* c = contentOf (p);
    return c != nullptr ? c->getContentProperties() : juce::ValueTree();
}

UpdateDispatcher* dispatcherOf (ProcessorWithScriptingContent* p)
{
    auto* c = contentOf (p);
    return c != nullptr ? c->getUpdateDispatcher() : nullptr;
}
} // namespace

//==============================================================================
void ScriptContentComponent::ModalOverlay::closeModalPanel()
{
    // A panel deleted while shown still leaves nothing covered.
    if (auto* panel = shownPanel.get())
        panel->closeAsPopup();

    setVisible (false);

    // The widget belongs to a wrapper, so a rebuild may already have deleted it; the SafePointer
    // is null then.
    if (auto* w = shownWidget.getComponent())
        w->setVisible (false);

    shownPanel = nullptr;
    shownWidget = nullptr;
    juce::ignoreUnused (owner);
}

// Requests made before the message thread gets round to them collapse into one, and the last
// Content passed wins. The lock guards contentToShow, which the calling thread writes and the
// message thread reads.
void ScriptContentComponent::ContentRebuildNotifier::notify (ScriptingApi::Content* c)
{
    {
        const juce::ScopedLock sl (lock);
        contentToShow = c;
    }

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void ScriptContentComponent::ContentRebuildNotifier::handleAsyncUpdate()
{
    // The counted pointer keeps the Content alive for the whole of showContent; the weak reference
    // alone would not. It is null when the Content was deleted between the request and this call.
    ScriptingApi::Content::Ptr c;

    {
        const juce::ScopedLock sl (lock);
        c = contentToShow.get();
    }

    // Runs outside the lock, so a thread that calls notify is not held up while widgets are being
    // built.
    if (c != nullptr)
        owner.showContent (c.get());
}

//==============================================================================
ScriptContentComponent::ScriptContentComponent (ProcessorWithScriptingContent* p)
    : AsyncValueTreePropertyListener (contentTreeOf (p), dispatcherOf (p)),
      scriptProcessor (p),
      processor (dynamic_cast<Processor*> (p))
{
    setOpaque (false);
    modalOverlay.setInterceptsMouseClicks (true, true);

    // With a null processor, or one without Content, the component stays empty and registers
    // nowhere.
    if (auto* c = contentOf (p))
    {
        c->addRebuildListener (this);
        showContent (c);
    }

    // Clicks on empty areas pass through to whatever lies behind, while the child widgets still
    // receive theirs.
    setInterceptsMouseClicks (false, true);

    if (auto* pr = processor.get())
    {
        pr->addDeleteListener (this);
        pr->addChangeListener (this);
        pr->getMainController()->addScriptListener (this, true);
    }

    addChildComponent (modalOverlay);
}

ScriptContentComponent::~ScriptContentComponent()
{
    // Tree changes and queued rebuilds are cut off first, so none arrives while the rest is taken
    // apart.
    stopListening();
    rebuildNotifier.cancelPendingUpdate();

    if (auto* c = shownContent.get())
    {
        for (int i = 0; i < c->getNumComponents(); ++i)
            c->getComponentByIndex (i)->removeChangeListener (this);

        c->removeRebuildListener (this);
    }

    // The processor's Content may no longer be the one shown, so this component unregisters from
    // both.
    if (auto* c = contentOf (getContentProcessor()); c != nullptr && c != shownContent.get())
        c->removeRebuildListener (this);

    if (auto* pr = processor.get())
    {
        pr->getMainController()->removeScriptListener (this);
        pr->removeChangeListener (this);
        pr->removeDeleteListener (this);
    }

    // The wrappers go before popupProperties because a value popup that is still open reads its
    // properties through this component. Left to the member order, popupProperties would be
    // destroyed first.
    wrappers.clear();
    // Weak references to this component turn null here, including the one held by a delayed
    // repaint.
    masterReference.clear();
    popupProperties = nullptr;
}

JavascriptProcessor* ScriptContentComponent::getScriptProcessor() const
{
    return dynamic_cast<JavascriptProcessor*> (processor.get());
}

// The raw pointer is handed out only while the weak reference to the same object is alive, so it
// is never returned after the processor's deletion.
ProcessorWithScriptingContent* ScriptContentComponent::getContentProcessor() const
{
    return processor.get() != nullptr ? scriptProcessor : nullptr;
}

juce::Component* ScriptContentComponent::getWidgetFor (const juce::Identifier& componentName) const
{
    for (auto* w : wrappers)
        if (auto* sc = w->getScriptComponent(); sc != nullptr && sc->getName() == componentName)
            return w->getComponent();

    return nullptr;
}

//==============================================================================
void ScriptContentComponent::showContent (ScriptingApi::Content* c)
{
    if (c == nullptr)
        return;

    // Must be set before the wrappers are made: their constructors look up their script component
    // through getShownContent.
    shownContent = c;
    clearWrappers();

    if (auto* pr = processor.get())
        popupProperties = new ScriptCreatedComponentWrapper::ValuePopup::Properties (pr->getMainController(), c->getValuePopupData());

    // Children whose parent comes later in the list: placed once every widget exists.
    juce::Array<int> waitingForParent;

    // Puts widget i where its component's parent says. False means that the parent has no widget
    // yet; true means done, or that there is nothing to place.
    auto place = [this, c] (int i) -> bool {
        auto* widget = wrappers[i]->getComponent();
        auto* sc = c->getComponentByIndex (i);

        if (widget == nullptr || sc == nullptr)
            return true;

        juce::Component* parentWidget = nullptr;

        if (auto* parent = sc->getParentScriptComponent())
        {
            const int parentIndex = c->indexOfComponent (parent);

            // Wrappers are added in index order, so the size check tells whether the parent exists
            // yet. With component 0 inside component 2, the list holds one wrapper at first, 2 is
            // not below 1, and component 0 has to wait. An index of -1 fails as well.
            if (! juce::isPositiveAndBelow (parentIndex, wrappers.size()))
                return false;

            parentWidget = wrappers[parentIndex]->getComponent();

            if (parentWidget == nullptr)
                return false;
        }

        if (auto* viewport = dynamic_cast<juce::Viewport*> (parentWidget))
        {
            // The false keeps ownership with the wrapper; otherwise the viewport would delete the
            // widget too.
            viewport->setViewedComponent (widget, false);
            return true;
        }

        if (auto* old = widget->getParentComponent())
            old->removeChildComponent (widget);

        (parentWidget != nullptr ? parentWidget : this)->addChildComponent (widget);
        widget->setVisible ((bool) sc->getScriptObjectPropertyAt (ScriptingApi::Content::ScriptComponent::visible));
        return true;
    };

    for (int i = 0; i < c->getNumComponents(); ++i)
    {
        auto* sc = c->getComponentByIndex (i);
        sc->addChangeListener (this);
        wrappers.add (ScriptComponentWrapperFactory::create (*this, i).release());

        // A widget that has to wait becomes a direct child for now. If its parent never gets a
        // widget it stays here, and the refresh below still sets its visibility and bounds.
        if (! place (i))
        {
            if (auto* widget = wrappers[i]->getComponent())
                addChildComponent (widget);

            waitingForParent.add (i);
        }
    }

    for (int i : waitingForParent)
        place (i);

    checkMacroConnections();

    // Before the first layout there is no width to keep, so the size is left alone. Later the
    // height follows the Content.
    if (getWidth() > 0)
        setSize (getWidth(), c->getContentHeight());

    refreshAllWrappers();
    addParentAsMouseListener();
}

// A macro connection stores both the index and the name of its control, and the name decides. If
// "Cutoff" was stored at 2 and a control is inserted before it, index 2 now has another name, so
// the connection moves to 3. If another control sits at the index and the name is nowhere in the
// Content, the connection is removed.
void ScriptContentComponent::checkMacroConnections()
{
    auto* pr = processor.get();
    auto* c = shownContent.get();

    if (pr == nullptr || c == nullptr)
        return;

    auto* mc = pr->getMainController();
    auto* chain = mc->getMacroManager().getMacroChain();

    if (chain == nullptr)
        return;

    struct Mismatch
    {
        int macroIndex;
        MacroControlBroadcaster::MacroControlledParameterData* data;
    };

    // Collected first: re-pointing one connection must not hide another at the same index.
    juce::Array<Mismatch> mismatches;

    for (int m = 0; m < 8; ++m)
    {
        auto* macro = chain->getMacroControlData (m);

        if (macro == nullptr)
            continue;

        for (int k = 0; k < macro->getNumParameters(); ++k)
        {
            auto* d = macro->getParameter (k);

            // Macros can also drive other processors; their indices mean nothing in this Content.
            if (d == nullptr || d->getProcessor() != pr)
                continue;

            auto* sc = c->getComponentByIndex (d->getParameter());

            // Past the last control (controls removed before it) it follows its control too, but
            // stays while none has its name: an interface that failed half-built must not lose it.
            if (sc == nullptr ? c->indexOfComponent (juce::Identifier (d->getParameterName())) >= 0 : sc->getName().toString() != d->getParameterName())
                mismatches.add ({ m, d });
        }
    }

    for (const auto& mm : mismatches)
    {
        const int oldIndex = mm.data->getParameter();
        // A copy, because the name is still needed for the console message after the connection
        // has been removed.
        const auto storedName = mm.data->getParameterName();
        const int newIndex = c->indexOfComponent (juce::Identifier (storedName));

        if (newIndex >= 0)
        {
            // Inserting a control moves every later one: the connection follows its control.
            mm.data->setParameterIndex (newIndex);
            // Listeners hear that the old index is released before they hear that the new one is
            // taken.
            chain->sendMacroConnectionChangeMessage (mm.macroIndex, pr, oldIndex, false);
            chain->sendMacroConnectionChangeMessage (mm.macroIndex, pr, newIndex, true);
        }
        else
        {
            chain->getMacroControlData (mm.macroIndex)->removeParameter (storedName, pr);
            mc->getConsoleHandler().writeToConsole ("Macro " + juce::String (mm.macroIndex + 1) + ": the control " + storedName + " is gone, its connection was removed",
                                                    CodeHandler::WarningLevel::Message,
                                                    pr);
        }
    }

    if (! mismatches.isEmpty())
        chain->sendChangeMessage();
}

// Each rebuild makes new widgets, so the listener is added again every time. The true also passes
// on events from components nested inside a widget. Without a parent nothing happens.
void ScriptContentComponent::addParentAsMouseListener()
{
    if (auto* parent = getParentComponent())
        for (auto* w : wrappers)
            if (auto* widget = w->getComponent())
                widget->addMouseListener (parent, true);
}

// The listeners have to be removed before the wrappers go, since the wrappers lead to the
// components. Components that outlive this call then no longer report here.
void ScriptContentComponent::clearWrappers()
{
    for (auto* w : wrappers)
        if (auto* sc = w->getScriptComponent())
            sc->removeChangeListener (this);

    wrappers.clear();
}

void ScriptContentComponent::refreshAllWrappers()
{
    if (shownContent.get() == nullptr)
        return;

    for (auto* w : wrappers)
    {
        auto* widget = w->getComponent();

        if (widget == nullptr)
            continue;

        // Bounds are relative to the parent, so the widget is moved to the right parent before its
        // bounds are applied.
        w->applyVisibility();
        reattachToParent (*w);
        w->applyBounds();

        // Without notification, since the widget is only catching up with its component; a refresh
        // must not look like a user's edit.
        if (auto* mco = dynamic_cast<MacroControlledObject*> (widget))
            mco->updateValue (juce::dontSendNotification);

        // The ruler shows the table component's value as a position in 0..127.
        if (auto* editor = dynamic_cast<TableEditor*> (widget))
            if (auto* sc = w->getScriptComponent())
                editor->setRulerPosition ((float) ((double) sc->getValue() / 127.0));

        if (auto* slider = dynamic_cast<juce::Slider*> (widget); slider != nullptr && slider->getSliderStyle() == juce::Slider::TwoValueHorizontal)
        {
            auto* ss = dynamic_cast<ScriptingApi::Content::ScriptSlider*> (w->getScriptComponent());
            // Both at once: one at a time is clamped by the other's old value.
            slider->setMinAndMaxValues (ss != nullptr ? ss->getMinValue() : 0.0, ss != nullptr ? ss->getMaxValue() : 1.0, juce::dontSendNotification);
        }
    }
}

// Compares the name of the current parent widget with the wanted one and moves the widget only if
// they differ. When no widget carries the wanted name, it stays where it is. A widget without a
// parent has not been placed yet and is skipped.
void ScriptContentComponent::reattachToParent (ScriptCreatedComponentWrapper& wrapper)
{
    auto* widget = wrapper.getComponent();
    auto* sc = wrapper.getScriptComponent();

    if (widget == nullptr || sc == nullptr || widget->getParentComponent() == nullptr)
        return;

    using SC = ScriptingApi::Content::ScriptComponent;
    const auto parentName = sc->getScriptObjectPropertyAt (SC::parentComponent).toString();

    if (widget->getParentComponent()->getName() == parentName)
        return;

    const auto position = ScriptCreatedComponentWrapper::getBoundsOf (*sc);

    if (parentName.isNotEmpty())
    {
        for (auto* w : wrappers)
        {
            auto* target = w->getComponent();

            // Widgets are named by their text, so the widget itself or one inside it may carry
            // the name: putting it there would make it its own ancestor.
            if (target != nullptr && target->getName() == parentName && target != widget && ! widget->isParentOf (target))
            {
                // addChildComponent leaves the visible flag as it was, so a hidden widget stays
                // hidden after the move.
                widget->getParentComponent()->removeChildComponent (widget);
                target->addChildComponent (widget);
                widget->setBounds (position);
                break;
            }
        }
    }
    else
    {
        widget->getParentComponent()->removeChildComponent (widget);
        addChildComponent (widget);
        widget->setBounds (position);
    }

    wrapper.applyBounds();
}

//==============================================================================
void ScriptContentComponent::changeListenerCallback (SafeChangeBroadcaster* b)
{
    auto* c = shownContent.get();

    if (c == nullptr)
        return;

    if (processor.get() == nullptr)
        setEnabled (false);

    // The processor's own change messages need no refresh. The null check matters because the cast
    // gives null once the processor is gone, and a null broadcaster would then match it.
    if (b != nullptr && b == dynamic_cast<SafeChangeBroadcaster*> (processor.get()))
        return;

    if (auto* sc = dynamic_cast<ScriptingApi::Content::ScriptComponent*> (b))
    {
        const int i = c->indexOfComponent (sc->getName());

        // An unknown component gives index -1, for which the array returns null, so the message is
        // dropped.
        if (auto* w = wrappers[i])
            w->applyValue (sc->getValue());

        return;
    }

    refreshAllWrappers();
}

void ScriptContentComponent::contentWasRebuilt()
{
    rebuildNotifier.notify (contentOf (getContentProcessor()));
}

void ScriptContentComponent::contentRebuildStateChanged (bool isNowRebuilding)
{
    // The widgets go when the rebuild starts, so none is left showing a component that is being
    // replaced; contentWasRebuilt brings new ones.
    if (isNowRebuilding)
        clearWrappers();

    rebuilding = isNowRebuilding;

    // Runs for both the start and the end of a rebuild, so the veil is drawn and later taken away.
    // The component may be deleted within the 100 ms, hence the weak reference.
    juce::WeakReference<ScriptContentComponent> safeThis (this);
    new DelayedFunctionCaller ([safeThis] {
        if (auto* self = safeThis.get())
            self->repaint();
    },
                               100);
}

void ScriptContentComponent::scriptWasCompiled (JavascriptProcessor* p)
{
    // Compiles of other scripts are ignored. Without the null check, a null argument would match a
    // deleted processor.
    if (p != nullptr && p == getScriptProcessor())
        rebuildNotifier.notify (contentOf (getContentProcessor()));
}

void ScriptContentComponent::onProcessorDeleted (Processor*)
{
    if (auto* c = shownContent.get())
        c->rebuildComponentListFromValueTree();

    // Comes last so that no wrapper remains, even if the rebuild above caused new ones to be made.
    // Later refreshes and resizes then find an empty list.
    clearWrappers();
}

//==============================================================================
void ScriptContentComponent::resized()
{
    modalOverlay.setBounds (getLocalBounds());

    auto* c = shownContent.get();

    // If the processor is gone or has moved on to another Content, the indices below may not fit
    // the wrappers, so the layout is left to the next showContent.
    if (c == nullptr || c != contentOf (getContentProcessor()))
        return;

    for (int i = 0; i < wrappers.size(); ++i)
    {
        auto* widget = wrappers[i]->getComponent();
        auto* sc = c->getComponentByIndex (i);

        if (widget == nullptr || sc == nullptr)
            continue;

        const auto position = ScriptCreatedComponentWrapper::getBoundsOf (*sc);

        if (widget->getBounds() != position)
            widget->setBounds (position);
    }
}

// Painted after the children, so the veil covers the widgets as well.
void ScriptContentComponent::paintOverChildren (juce::Graphics& g)
{
    if (! rebuilding)
        return;

    g.fillAll (juce::Colours::black.withAlpha (0.8f));
    g.setColour (juce::Colours::white);
    g.setFont (SharedFontSet::copyBoldFont());
    g.drawText ("Rebuilding...", getLocalBounds(), juce::Justification::centred, false);
}

} // namespace tovel
