/*
 * Builds class scopes and, for one created directly under the global scope, the runtime and class
 * data behind it. The constructor makes that choice once by casting the parent; other scopes keep
 * both pointers null, and getRuntime returns null for them without looking at their parents.
 * Separately, one static table supplies both the names and the help texts of the buffer functions.
 */
#include "jit/ClassScope.h"

#include "jit/GlobalScope.h"

#include <asmjit/core.h>

namespace xova::jit
{

// unique_ptr needs the complete type to delete it, so the destructor of ClassScope has to be
// defined below this struct.
struct ClassScope::Runtime
{
    asmjit::JitRuntime runtime;
};

ClassScope::ClassScope (BaseScope* parent, const NamespacedIdentifier& id, ComplexType* type, NamespaceHandler* handler)
    : BaseScope (id, parent), structType (type), handler (handler)
{
    if (! id.getIdentifier().isNull())
        scopeType = Class;

    // The cast also fails for a null parent, which therefore gets neither runtime nor class data.
    if (auto* global = dynamic_cast<GlobalScope*> (parent))
    {
        global->setCurrentClassScope (this);
        global->getBufferHandler().refresh();
        runtime = std::make_unique<Runtime>();
        rootData = new RootClassData();
    }
}

asmjit::JitRuntime* ClassScope::getRuntime() const noexcept
{
    return runtime != nullptr ? &runtime->runtime : nullptr;
}

ClassScope::~ClassScope()
{
    // Destroying a JitRuntime releases the memory of its code, so it goes after the class data.
    structType = nullptr;
    rootData = nullptr;
    runtime.reset();
}

//==============================================================================
namespace
{
struct BufferFunction
{
    const char* name;
    const char* call;
    const char* description;
};

const BufferFunction bufferFunctions[] = {
    { "create", "Buffer.create(int size)", "\nCreates a empty buffer with the given size" },
    { "getAudioFile", "Buffer.getAudioFile(int fileIndex)", "\nreturns a wrapped block for the given audio file" },
    { "getTableData", "Buffer.getTableData(int tableIndex)", "\nreturns a wrapped block for the given look up table" },
};
} // namespace

ClassScope::BufferDummy::BufferDummy()
{
    objectId = "Buffer";
    category = "API call";

    for (auto& f : bufferFunctions)
        functionNames.add (f.name);
}

tovel::DebugInformationBase::Ptr ClassScope::BufferDummy::createHelpEntry (const juce::Identifier& name) const
{
    for (auto& f : bufferFunctions)
    {
        if (name.toString() == f.name)
        {
            // The full call text is both name and inserted text: "create" yields
            // "Buffer.create(int size)".
            auto* info = new tovel::SettableDebugInfo();
            info->rowKind = getKindNumber();
            info->nameText = f.call;
            info->insertText = f.call;
            info->categoryText = category;
            info->descriptionText = f.description;
            return info;
        }
    }

    return nullptr;
}

tovel::DebugInformationBase::Ptr ClassScope::BufferDummy::createBasicTypeEntry (const juce::String& name, const juce::String& description,
                                                                                Types::ID type)
{
    // Adds the leading line break that the table's descriptions already contain; rowKind keeps its
    // default here.
    auto* info = new tovel::SettableDebugInfo();
    info->nameText = name;
    info->dataTypeText = Types::getTypeName (type);
    info->categoryText = "Basic Type";
    info->descriptionText = "\n" + description;
    return info;
}

} // namespace xova::jit
