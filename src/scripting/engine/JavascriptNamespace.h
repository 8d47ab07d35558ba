#pragma once

#include "core/EngineCapacities.h"
#include "scripting/engine/TovelJavascriptEngine.h"

namespace tovel
{

/** The fixed slots of a namespace's "reg" variables. A slot is free while its name is empty;
    each slot has its own read-write lock for the script's lock statements. The declaration
    pre-pass claims the slots, so the nodes that use a register hold its index.
    [any thread] Slot values are read and written without locks (scripts lock them themselves).
*/
struct TovelJavascriptEngine::RootObject::RegisterTable
{
    static constexpr int numSlots = EngineCapacities::scriptRegisterSlots;

    /** The index of the first free slot (numSlots when all are used). */
    int getNumUsedRegisters() const noexcept;

    /** The slot holding that name, or -1. */
    int getRegisterIndex (const juce::Identifier& id) const noexcept;

    /** Writes into the slot of that name or, failing that, the first free slot; nothing when all
        slots hold other names. Returns the slot, or -1. */
    int addRegister (const juce::Identifier& id, const juce::var& value);

    /** The value of a slot; an index outside the table gives the spare value that stands for an
        invalid slot. */
    juce::var& getValue (int index) noexcept { return juce::isPositiveAndBelow (index, numSlots) ? values[index] : spare; }
    const juce::Identifier& getName (int index) const noexcept { return juce::isPositiveAndBelow (index, numSlots) ? names[index] : emptyName; }
    juce::ReadWriteLock& getLock (int index) noexcept { return locks[juce::jlimit (0, numSlots - 1, index)]; }

private:
    juce::var values[numSlots];
    juce::Identifier names[numSlots];
    juce::ReadWriteLock locks[numSlots];
    juce::var spare;
    const juce::Identifier emptyName;
};

/** One namespace of a script (the root data is the root namespace): its inline functions, its
    constants, its registers and where each was declared. The declaration pre-pass fills the
    tables before the main pass, so names used above their declaration resolve.
*/
struct TovelJavascriptEngine::RootObject::JavascriptNamespace : public juce::ReferenceCountedObject,
                                                                public DebugableObjectBase
{
    using Ptr = juce::ReferenceCountedObjectPtr<JavascriptNamespace>;

    JavascriptNamespace (const juce::Identifier& namespaceId, const DeclarationLocation& declaredAt = {});
    ~JavascriptNamespace() override;

    /** The first inline function of that name, or null. */
    InlineFunction::Object* findInlineFunction (const juce::Identifier& name) const noexcept;

    // The debug face: views show a namespace by its id.
    juce::Identifier getObjectName() const override { return "Namespace"; }
    juce::String getValueText() const override { return id.toString(); }
    juce::String getDisplayName() const override { return id.toString(); }
    juce::String getDataTypeText() const override { return "Namespace"; }
    int getKindNumber() const override { return 8; }
    Location getSourceLocation() const override { return { namespaceLocation.fileName, namespaceLocation.charNumber }; }

    juce::Identifier id;
    juce::ReferenceCountedArray<InlineFunction::Object> inlineFunctions;
    juce::NamedValueSet constObjects;
    RegisterTable varRegister;
    juce::Array<DeclarationLocation> registerLocations, constLocations;
    DeclarationLocation namespaceLocation;

    JUCE_DECLARE_NON_COPYABLE (JavascriptNamespace)
};

} // namespace tovel
