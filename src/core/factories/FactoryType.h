#pragma once

#include "core/factories/ModuleRegistry.h"

#include <juce_core/juce_core.h>

namespace juce
{
class PopupMenu;
}

#include <memory>

namespace tovel
{

class Processor;

/** A restriction of what a factory offers. */
class BaseConstrainer
{
public:
    virtual ~BaseConstrainer() = default;
};

/** The module registry of one place in the module tree: which types may live there, their
    display names, and creation by type.

    Lists are fixed once the registry's constructor has run. Every list query copies the list and
    allocates; creation allocates a whole module: never on the audio thread.
*/
class FactoryType
{
public:
    /** One row of a type list; rows compare by type only. */
    struct ProcessorEntry
    {
        ProcessorEntry() = default;
        ProcessorEntry (const juce::Identifier& t, const juce::String& n) : type (t), name (n) {}

        bool operator== (const ProcessorEntry& other) const { return type == other.type; }

        juce::Identifier type;
        juce::String name;
    };

    /** Narrows the types a factory lists and answers (creation is not narrowed). */
    class Constrainer : public BaseConstrainer
    {
    public:
        virtual bool isTypeAllowed (const juce::Identifier& typeName) = 0;
        virtual juce::String getDescription() const = 0;
    };

    /** owner may be null: such a factory serves only for its lists. */
    explicit FactoryType (Processor* owner);
    virtual ~FactoryType();

    /** Adds one item per allowed type; returns the next free item id. */
    virtual int fillPopupMenu (juce::PopupMenu& m, int startIndex = 1);

    /** Builds the module at that index of the full type list; null when out of range. */
    virtual Processor* createProcessor (int typeIndex, const juce::String& id) = 0;

    /** The position of the first entry with this type in the full list, or -1. */
    virtual int getTypeIndex (const juce::Identifier& typeName) const;

    virtual int getNumAllowedTypes();

    /** False when the active constrainer refuses the type; else whether the list has it. */
    virtual bool isTypeAllowed (const juce::Identifier& typeName) const;

    /** The allowed entries of the full list, in list order. */
    virtual juce::Array<ProcessorEntry> getAllowedTypes();

    /** Makes c the active constrainer; with ownConstrainer the factory also takes it over. */
    virtual void setConstrainer (Constrainer* c, bool ownConstrainer = true);

    /** The registry's full type list. */
    virtual const juce::Array<ProcessorEntry>& getTypeList() const = 0;

    /** createProcessor with the index of the type (null for an unknown type). */
    Processor* createProcessorByType (const juce::Identifier& typeName, const juce::String& id);

    /** createProcessorByType for a module that is restored from a state at once (a preset, a
        host's state): it may leave to that restore the work the restore redoes. */
    Processor* createProcessorToRestore (const juce::Identifier& typeName, const juce::String& id);

    /** The owned constrainer, else the active one (may be null). */
    Constrainer* getConstrainer() const noexcept;

    /** The constrainer that is consulted (owned or borrowed; may be null). */
    Constrainer* getActiveConstrainer() const noexcept { return activeConstrainer; }

protected:
    /** What createProcessorToRestore builds; by default what createProcessor builds. */
    virtual Processor* createProcessorForState (int typeIndex, const juce::String& id);

    /** The row's type built through the module registry with the owner's controller; null
        without an owner or for an index outside the type list. */
    Processor* createRegisteredType (ModuleRegistry::Family family, int typeIndex, const juce::String& id,
                                     ModuleRegistry::Arguments args = {});

    juce::WeakReference<Processor> owner;

private:
    std::unique_ptr<Constrainer> ownedConstrainer;
    Constrainer* activeConstrainer = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FactoryType)
};

} // namespace tovel
