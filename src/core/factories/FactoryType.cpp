/*
 * Shared base of the registries: answers which types are offered and turns a type name or a row
 * index into a module. The list queries go through getTypeList, which the subclass supplies, and
 * through the active constrainer. Creation by name looks up the full-list index and ends in the
 * subclass's createProcessor, which can use createRegisteredType to reach the module registry.
 */
#include "core/factories/FactoryType.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/processors/Processor.h"

namespace tovel
{

FactoryType::FactoryType (Processor* o) : owner (o) {}

FactoryType::~FactoryType()
{
    // Cleared first, so it never points to a constrainer that is already deleted.
    activeConstrainer = nullptr;
    ownedConstrainer.reset();
}

int FactoryType::fillPopupMenu (juce::PopupMenu& m, int startIndex)
{
    const auto types = getAllowedTypes();

    // An item id minus startIndex is a position among the allowed types, not an index for
    // createProcessor. With the second of three types refused and startIndex 1, the third type
    // gets id 2.
    for (int i = 0; i < types.size(); ++i)
        m.addItem (startIndex + i, types[i].name, true, false);

    return startIndex + types.size();
}

int FactoryType::getTypeIndex (const juce::Identifier& typeName) const
{
    const auto& types = getTypeList();

    for (int i = 0; i < types.size(); ++i)
        if (types.getReference (i).type == typeName)
            return i;

    return -1;
}

int FactoryType::getNumAllowedTypes()
{
    return getAllowedTypes().size();
}

bool FactoryType::isTypeAllowed (const juce::Identifier& typeName) const
{
    if (activeConstrainer != nullptr && ! activeConstrainer->isTypeAllowed (typeName))
        return false;

    for (const auto& e : getTypeList())
        if (e.type == typeName)
            return true;

    return false;
}

juce::Array<FactoryType::ProcessorEntry> FactoryType::getAllowedTypes()
{
    juce::Array<ProcessorEntry> allowed;

    for (const auto& e : getTypeList())
        if (isTypeAllowed (e.type))
            allowed.add (e);

    return allowed;
}

void FactoryType::setConstrainer (Constrainer* c, bool ownConstrainer)
{
    activeConstrainer = c;

    // Resetting to the pointer already held would delete c while it is active, hence the
    // comparison. A borrowed constrainer leaves an earlier owned one alive.
    if (ownConstrainer && ownedConstrainer.get() != c)
        ownedConstrainer.reset (c);
}

Processor* FactoryType::createProcessorByType (const juce::Identifier& typeName, const juce::String& id)
{
    // An unknown name passes -1 on, so every createProcessor must answer a negative index with
    // null.
    return createProcessor (getTypeIndex (typeName), id);
}

Processor* FactoryType::createProcessorToRestore (const juce::Identifier& typeName, const juce::String& id)
{
    return createProcessorForState (getTypeIndex (typeName), id);
}

Processor* FactoryType::createProcessorForState (int typeIndex, const juce::String& id)
{
    return createProcessor (typeIndex, id);
}

FactoryType::Constrainer* FactoryType::getConstrainer() const noexcept
{
    return ownedConstrainer != nullptr ? ownedConstrainer.get() : activeConstrainer;
}

Processor* FactoryType::createRegisteredType (ModuleRegistry::Family family, int typeIndex, const juce::String& id,
                                              ModuleRegistry::Arguments args)
{
    const auto& list = getTypeList();

    // owner is a weak reference and turns null once its processor is deleted, so this also covers
    // a registry that outlives its owner.
    if (owner == nullptr || ! juce::isPositiveAndBelow (typeIndex, list.size()))
        return nullptr;

    args.mc = owner->getMainController();
    args.id = id;
    return ModuleRegistry::create (family, list.getReference (typeIndex).type, args);
}

} // namespace tovel
