#include "ScriptingObject.h"

#include "core/processors/Processor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace tovel
{

ScriptingObject::ScriptingObject (Processor* p)
    : processor (p), scriptProcessor (dynamic_cast<ProcessorWithScriptingContent*> (p))
{
}

ScriptingObject::~ScriptingObject() = default;

ProcessorWithScriptingContent* ScriptingObject::getScriptProcessor() const noexcept
{
    // The plain pointer would dangle once the processor is deleted.
    return processor.get() != nullptr ? scriptProcessor : nullptr;
}

} // namespace tovel
