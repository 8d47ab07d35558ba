#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

class MainController;

/** The base of every engine object that needs the engine: it keeps the main controller.

    Registered objects are told when the controller shuts down. [message thread] for
    construction and destruction of registered objects.
*/
class ControlledObject
{
public:
    /** mc must not be null. With registerAtController the controller keeps a weak reference. */
    explicit ControlledObject (MainController* mc, bool registerAtController = false);
    virtual ~ControlledObject();

    MainController* getMainController() noexcept { return controller; }
    const MainController* getMainController() const noexcept { return controller; }

    /** Called on every registered object when the controller shuts down. */
    virtual void onControllerShutdown() {}

private:
    MainController* const controller;
    bool registered = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ControlledObject)
    JUCE_DECLARE_NON_COPYABLE (ControlledObject)
};

/** Export and restore of an object's state as a value tree. */
class RestorableObject
{
public:
    virtual ~RestorableObject() = default;

    /** [message or loading thread] May allocate. */
    virtual juce::ValueTree exportAsValueTree() const = 0;

    /** [message or loading thread] May allocate. */
    virtual void restoreFromValueTree (const juce::ValueTree& v) = 0;
};

} // namespace tovel
