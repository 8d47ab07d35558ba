#pragma once

#include "ui/scripted/ScriptCreatedComponentWrapper.h"

#include <functional>
#include <memory>

namespace tovel
{

/** Makes the wrapper of a script component by its type name ("ScriptSlider", ...). The
    interface layer registers its wrapper types at set-up; a type without one gets a wrapper
    without widget, so wrapper i still belongs to component i. [message thread] */
struct ScriptComponentWrapperFactory
{
    using CreateFunction = std::function<std::unique_ptr<ScriptCreatedComponentWrapper> (ScriptContentComponent&, int index)>;

    /** Replaces any earlier function for the type. */
    static void registerType (const juce::Identifier& objectName, CreateFunction f);

    static bool isRegistered (const juce::Identifier& objectName);

    /** The wrapper of the shown Content's component at the index. */
    static std::unique_ptr<ScriptCreatedComponentWrapper> create (ScriptContentComponent& content, int index);
};

} // namespace tovel
