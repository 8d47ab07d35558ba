#include "jit/ClassScope.h"

#include "jit/GlobalScope.h"

#include <asmjit/core.h>

namespace xova::jit
{

struct ClassScope::Runtime
{
    asmjit::JitRuntime runtime;
};

ClassScope::ClassScope (BaseScope* parent, const NamespacedIdentifier& id, ComplexType* type, NamespaceHandler* handler)
    : BaseScope (id, parent), structType (type), handler (handler)
{
    if (! id.getIdentifier().isNull())
        scopeType = Class;

    if (auto* global = dynamic_cast<GlobalScope*> (parent))
    {
        global->setCurrentClassScope (this);
        global->getBufferHandler().refresh();
        runtime = std::make_unique<Runtime>();
        rootData = new RootClassData();
    }
}

ClassScope::~ClassScope()
{
    structType = nullptr;
    rootData = nullptr;
    runtime.reset();
}

} // namespace xova::jit
