#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tovel
{

/** Mixed into a component (a dialog) that can be shown quasi-modally: centred inside the
    nearest ModalBaseWindow with a drop shadow instead of as a modal window of its own, which
    plug-in hosts do not always allow. [message thread] */
class QuasiModalComponent
{
public:
    virtual ~QuasiModalComponent() = default;

    /** Shows this component inside the ModalBaseWindow that childOfModalBaseWindow is or lies
        in: it replaces (deletes) the one shown there, is centred at its size with the window's
        shadow and takes the keyboard focus. Without such a window nothing happens. The mixing
        class must be a juce::Component made with new: the window owns it from then on. */
    void setModalBaseWindowComponent (juce::Component* childOfModalBaseWindow);

    /** Closes and deletes this component: through the window's clearModalComponent when shown
        quasi-modally, else it leaves the desktop and is deleted. Nothing of it may be used
        after the call. */
    void destroy();

    bool isQuasiModal = false;

protected:
    /** Held while a callback of the component runs that may run modal loops: a window or
        destroy() that would delete it meanwhile detaches it instead, and deletedWhileBusy tells
        the callback's caller to delete it once the callback is over. */
    int busyDepth = 0;
    bool deletedWhileBusy = false;

private:
    friend class ModalBaseWindow;

    /** Detaches and hides the component when busy, for its caller to delete; false when it is
        not busy (the caller deletes it now). */
    bool detachIfBusy();

    juce::Component* asComponent();
};

/** Mixed into the window (the plug-in editor) that shows quasi-modal components: it owns the
    one shown and its drop shadow. [message thread] */
class ModalBaseWindow
{
public:
    ModalBaseWindow();
    virtual ~ModalBaseWindow();

    /** Deletes the shadower, then the shown component (nothing when none is shown). */
    void clearModalComponent();

    juce::Component* getModalComponent() const noexcept { return modalComponent.get(); }

    /** The shadow of the shown component (null when none is shown). */
    juce::DropShadower* getShadower() const noexcept { return shadower.get(); }

protected:
    /** Black, radius 20, no offset. */
    juce::DropShadow shadow;

private:
    friend class QuasiModalComponent;

    std::unique_ptr<juce::Component> modalComponent;
    std::unique_ptr<juce::DropShadower> shadower;

    JUCE_DECLARE_NON_COPYABLE (ModalBaseWindow)
};

} // namespace tovel
