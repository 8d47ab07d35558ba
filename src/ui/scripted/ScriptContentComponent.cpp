#include "ui/scripted/ScriptContentComponent.h"

#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace tovel
{

ScriptContentComponent::ScriptContentComponent (ProcessorWithScriptingContent* p)
    : processor (dynamic_cast<Processor*> (p))
{
    setOpaque (false);
}

ScriptContentComponent::~ScriptContentComponent() = default;

JavascriptProcessor* ScriptContentComponent::getScriptProcessor() const
{
    return dynamic_cast<JavascriptProcessor*> (processor.get());
}

} // namespace tovel
