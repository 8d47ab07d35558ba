/*
 * Ties an object to its controller and, when asked, keeps it in the controller's list until
 * destruction.
 */
#include "core/processors/ControlledObject.h"

#include "core/controller/MainController.h"

namespace tovel
{

ControlledObject::ControlledObject (MainController* mc, bool registerAtController) : controller (mc), registered (registerAtController)
{
    jassert (mc != nullptr); // every engine object needs its controller

    if (registered)
        controller->registeredObjects.add (this);
}

ControlledObject::~ControlledObject()
{
    if (registered)
    {
        // Entries are matched through their weak references, so this search has to come before
        // masterReference.clear(), which turns them null.
        auto& list = controller->registeredObjects;

        for (int i = list.size(); --i >= 0;)
            if (list.getReference (i).get() == this)
                list.remove (i);
    }

    masterReference.clear();
}

} // namespace tovel
