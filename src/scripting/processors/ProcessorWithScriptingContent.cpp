#include "ProcessorWithScriptingContent.h"

namespace tovel
{

float ProcessorWithScriptingContent::getControlValue (int index) const
{
    if (auto* c = content->getComponent (index))
        return (float) c->getValue();

    return 0.0f;
}

void ProcessorWithScriptingContent::setControlValue (int index, float newValue)
{
    if (auto* c = content->getComponent (index))
        c->setValue (newValue);
}

juce::Identifier ProcessorWithScriptingContent::getContentParameterIdentifier (int parameterIndex) const
{
    if (auto* c = content->getComponent (parameterIndex))
        return c->getName();

    // Before the script has run, the stored tree still knows the components by index.
    const auto id = content->getContentProperties().getChild (parameterIndex).getProperty ("id").toString();

    if (id.isNotEmpty())
        return juce::Identifier (id);

    return {};
}

} // namespace tovel
