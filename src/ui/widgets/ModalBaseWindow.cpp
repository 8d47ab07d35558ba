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

    if (window->modalComponent.get() != self)
    {
        window->clearModalComponent();
        window->modalComponent.reset (self);
    }

    window->shadower = std::make_unique<juce::DropShadower> (window->shadow);

    windowComponent->addAndMakeVisible (self);
    self->centreWithSize (self->getWidth(), self->getHeight());
    window->shadower->setOwner (self);
    isQuasiModal = true;
    self->grabKeyboardFocus();
}

void QuasiModalComponent::destroy()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* self = asComponent();

    if (self == nullptr)
        return;

    if (isQuasiModal)
    {
        if (auto* window = self->findParentComponentOfClass<ModalBaseWindow>(); window != nullptr && window->modalComponent.get() == self)
        {
            window->clearModalComponent();
            return;
        }
    }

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
    shadower.reset();
    modalComponent.reset();
}

} // namespace tovel
