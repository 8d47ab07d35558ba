/*
 * Builds the wrapper for a script component by looking up its type name in a table that
 * registerType() fills. create() falls back to a wrapper without a widget when there is no
 * component or no usable entry.
 */
#include "ui/scripted/ScriptComponentWrapperFactory.h"

#include "ui/scripted/ScriptContentComponent.h"

#include <map>

namespace tovel
{

namespace
{
std::map<juce::String, ScriptComponentWrapperFactory::CreateFunction>& registry()
{
    // Made on first use, so types can be registered from static initialisers in any order.
    static std::map<juce::String, ScriptComponentWrapperFactory::CreateFunction> functions;
    return functions;
}

// Least form until the wrappers of the other component types are built: no widget.
struct WidgetlessWrapper : public ScriptCreatedComponentWrapper
{
    using ScriptCreatedComponentWrapper::ScriptCreatedComponentWrapper;
};
} // namespace

void ScriptComponentWrapperFactory::registerType (const juce::Identifier& objectName, CreateFunction f)
{
    // A second registration under the same name replaces the first.
    registry()[objectName.toString()] = std::move (f);
}

bool ScriptComponentWrapperFactory::isRegistered (const juce::Identifier& objectName)
{
    return registry().count (objectName.toString()) > 0;
}

std::unique_ptr<ScriptCreatedComponentWrapper> ScriptComponentWrapperFactory::create (ScriptContentComponent& content, int index)
{
    auto* shown = content.getShownContent();
    auto* c = shown != nullptr ? shown->getComponentByIndex (index) : nullptr;

    if (c != nullptr)
    {
        const auto it = registry().find (c->getObjectName().toString());

        // An entry can hold an empty function, and calling that would throw.
        if (it != registry().end() && it->second)
            return it->second (content, index);
    }

    return std::make_unique<WidgetlessWrapper> (content, index);
}

} // namespace tovel
