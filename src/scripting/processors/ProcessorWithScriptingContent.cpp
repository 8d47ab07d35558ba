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

} // namespace tovel
