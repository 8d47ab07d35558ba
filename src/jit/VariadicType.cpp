/*
 * Lays out and serves objects made of several sub-types placed back to back. Work on an object
 * (initialising, dumping, visiting) walks the sub-types in order and hands each one the object's
 * start plus its offset, so a nested variadic type recurses through the same calls.
 * getOffsetForIndex is the one source of positions: it sums sizes while there is no table and
 * reads the table once finaliseLayout has filled it.
 */
#include "jit/VariadicType.h"

#include "jit/FunctionClass.h"

namespace xova::jit
{

VariadicTypeBase::VariadicTypeBase (VariadicSubType* t) : variadicTemplate (t)
{
}

void VariadicTypeBase::addType (ComplexType* subType)
{
    // The table has no entry for the new sub-type, so it is dropped and offsets are summed again.
    subTypes.add (subType);
    offsets.clear();
}

size_t VariadicTypeBase::getOffsetForIndex (int index) const
{
    // The table holds one entry more than there are sub-types, so the index equal to their number
    // gives the total size: sizes 12 and 8 give 0, 12, 20, and byteSize() reads the 20.
    if (! offsets.empty())
        return offsets[(size_t) juce::jlimit (0, subTypes.size(), index)];

    size_t offset = 0;

    for (int i = 0; i < index && i < subTypes.size(); ++i)
        offset = addSizes (offset, subTypes.getUnchecked (i)->byteSize());

    return offset;
}

size_t VariadicTypeBase::alignment() const
{
    return subTypes.isEmpty() ? 0 : subTypes.getFirst()->alignment();
}

void VariadicTypeBase::finaliseLayout()
{
    if (finalised)
        return;

    // Children first: their sizes feed the sums below.
    for (auto* t : subTypes)
        t->finaliseLayout();

    // The children's sizes are fixed from here on: each offset is summed once, not again for
    // every child placed (a chain may have thousands).
    offsets.assign (1, 0);

    for (auto* t : subTypes)
        offsets.push_back (addSizes (offsets.back(), t->byteSize()));

    finalised = true;
}

juce::Result VariadicTypeBase::initialiseObject (void* object, const InitialiserList& list) const
{
    // Checked before any byte is written; a failure further on leaves the earlier sub-objects
    // initialised.
    if (list.size() != subTypes.size())
        return juce::Result::fail ("initialiser amount mismatch.");

    auto* start = static_cast<char*> (object);

    for (int i = 0; i < subTypes.size(); ++i)
    {
        // A sub-type takes a list of its own; a plain value is not one.
        if (! list.isChildList (i))
            return juce::Result::fail ("initialiser list expected at index " + juce::String (i));

        auto r = subTypes.getUnchecked (i)->initialiseObject (start + getOffsetForIndex (i), *list.getChildList (i));

        if (r.failed())
            return r;
    }

    return juce::Result::ok();
}

InitialiserList::Ptr VariadicTypeBase::defaultInitialiser() const
{
    InitialiserList::Ptr list (new InitialiserList());

    for (auto* t : subTypes)
        list->addChildList (*t->defaultInitialiser());

    return list;
}

void VariadicTypeBase::dumpValues (juce::String& text, int indentLevel, const void* baseAddress, const void* object) const
{
    text << "variadic template " << toString() << "\n";
    auto* start = static_cast<const char*> (object);

    for (int i = 0; i < subTypes.size(); ++i)
        subTypes.getUnchecked (i)->dumpValues (text, indentLevel + 1, baseAddress, start + getOffsetForIndex (i));
}

bool VariadicTypeBase::visitObjects (const ObjectCallback& callback, const ComplexType* wanted, void* object)
{
    // A match ends the descent: the sub-objects of a matching object are not searched. A callback
    // that returns true stops the whole walk.
    if (isSameType (wanted))
        return callback (this, object);

    auto* start = static_cast<char*> (object);

    for (int i = 0; i < subTypes.size(); ++i)
        if (subTypes.getUnchecked (i)->visitObjects (callback, wanted, start + getOffsetForIndex (i)))
            return true;

    return false;
}

FunctionClass* VariadicTypeBase::getFunctionClass()
{
    auto* fc = new FunctionClass (variadicTemplate->variadicId);

    for (auto& f : variadicTemplate->functions)
        fc->appendFunction (new FunctionInfo (f));

    return fc;
}

juce::String VariadicTypeBase::ownName() const
{
    juce::String name = variadicTemplate->variadicId.toString() + "<";

    for (int i = 0; i < subTypes.size(); ++i)
        name << subTypes.getUnchecked (i)->toString() << (i == subTypes.size() - 1 ? ">" : ",");

    return name;
}

} // namespace xova::jit
