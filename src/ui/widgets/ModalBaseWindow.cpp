/*
 * Shows a dialog component inside a window and settles who deletes it. Showing hands the dialog to
 * the window's owning pointer, and closing goes back through that window, so no pointer to a
 * deleted dialog is left behind. A dialog that is inside one of its own callbacks is only detached
 * and marked, and whoever ran the callback deletes it afterwards.
 */
#include "ModalBaseWindow.h"

namespace tovel
{

juce::Component* QuasiModalComponent::asComponent()
{
    auto* c = dynamic_cast<juce::Component*> (this);
    jassert (c != nullptr); // only components can be shown quasi-modally
    return c;
}

void QuasiModalComponent::setModalBaseWindowComponent (juce::Component* child)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* self = asComponent();

    if (self == nullptr || child == nullptr)
        return;

    auto* window = dynamic_cast<ModalBaseWindow*> (child);

    if (window == nullptr)
        window = child->findParentComponentOfClass<ModalBaseWindow>();

    auto* windowComponent = dynamic_cast<juce::Component*> (window);

    if (windowComponent == nullptr)
        return;

    self->setWantsKeyboardFocus (true);

    // A window that showed it before gives it up: two owners would both delete it.
    if (auto* previous = self->findParentComponentOfClass<ModalBaseWindow>(); previous != nullptr && previous != window && previous->modalComponent.get() == self)
    {
        previous->shadower.reset();
        previous->modalComponent.release();
    }

    // Showing the same component again keeps it: clearing here would delete the object about to be
    // shown.
    if (window->modalComponent.get() != self)
    {
        window->clearModalComponent();
        window->modalComponent.reset (self);
    }

    window->shadower = std::make_unique<juce::DropShadower> (window->shadow);

    windowComponent->addAndMakeVisible (self);
    self->centreWithSize (self->getWidth(), self->getHeight());
    // Set once the component has its parent and its place, since the shadow is laid out around it
    // there.
    window->shadower->setOwner (self);
    isQuasiModal = true;
    self->grabKeyboardFocus();
}

bool QuasiModalComponent::detachIfBusy()
{
    if (busyDepth == 0)
        return false;

    if (auto* self = asComponent())
    {
        if (auto* parent = self->getParentComponent())
            parent->removeChildComponent (self);

        self->setVisible (false);
        self->removeFromDesktop();
    }

    deletedWhileBusy = true;
    return true;
}

void QuasiModalComponent::destroy()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* self = asComponent();

    if (self == nullptr || deletedWhileBusy)
        return;

    if (isQuasiModal)
    {
        // The flag alone does not prove ownership, so the window's pointer is compared before the
        // deletion is left to the window.
        if (auto* window = self->findParentComponentOfClass<ModalBaseWindow>(); window != nullptr && window->modalComponent.get() == self)
        {
            window->clearModalComponent();
            return;
        }
    }

    if (detachIfBusy())
        return;

    self->removeFromDesktop();
    delete self;
}

ModalBaseWindow::ModalBaseWindow() : shadow (juce::Colours::black, 20, {})
{
}

ModalBaseWindow::~ModalBaseWindow()
{
    clearModalComponent();
}

void ModalBaseWindow::clearModalComponent()
{
    // The shadower refers to the component, so it goes while that still exists.
    shadower.reset();

    // A component inside one of its own callbacks goes when the callback is over.
    if (auto* q = dynamic_cast<QuasiModalComponent*> (modalComponent.get()); q != nullptr && q->detachIfBusy())
    {
        // Ownership passes to the callback's caller; reset() would delete a component whose code
        // is still running.
        modalComponent.release();
        return;
    }

    modalComponent.reset();
}

} // namespace tovel
