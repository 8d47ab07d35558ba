/*
 * Looks up the names a script has declared: registers, inline functions, callbacks, namespaces and
 * native API classes. The lookups are linear scans that answer -1 or null on a miss, so callers
 * must test the result. The root data is itself a namespace, so a search for its own id finds it
 * before the list is read.
 */
#include "scripting/engine/JavascriptNamespace.h"

#include "scripting/engine/FunctionNodes.h"
#include "scripting/engine/TovelSpecialData.h"

namespace tovel
{

using RootObject = TovelJavascriptEngine::RootObject;

int RootObject::RegisterTable::getNumUsedRegisters() const noexcept
{
    // Slots are claimed from the front, so the first unnamed slot is also the count of used ones.
    for (int i = 0; i < numSlots; ++i)
        if (names[i].isNull())
            return i;

    return numSlots;
}

int RootObject::RegisterTable::getRegisterIndex (const juce::Identifier& id) const noexcept
{
    for (int i = 0; i < numSlots; ++i)
        if (names[i] == id)
            return i;

    return -1;
}

int RootObject::RegisterTable::addRegister (const juce::Identifier& id, const juce::var& value)
{
    auto index = getRegisterIndex (id);

    // With two names held, a third goes to index 2, while adding the first again keeps slot 0 and
    // replaces its value.
    if (index < 0)
        index = getNumUsedRegisters();

    if (index >= numSlots)
        return -1;

    names[index] = id;
    values[index] = value;
    return index;
}

//==============================================================================
RootObject::JavascriptNamespace::JavascriptNamespace (const juce::Identifier& namespaceId, const DeclarationLocation& declaredAt)
    : id (namespaceId), namespaceLocation (declaredAt)
{
}

// Defaulted here because releasing the inline functions needs their complete type, which
// FunctionNodes.h defines.
RootObject::JavascriptNamespace::~JavascriptNamespace() = default;

RootObject::InlineFunction::Object* RootObject::JavascriptNamespace::findInlineFunction (const juce::Identifier& name) const noexcept
{
    for (auto* f : inlineFunctions)
        if (f->name == name)
            return f;

    return nullptr;
}

//==============================================================================
RootObject::Callback::Callback (const juce::Identifier& name, int numArguments, double bufferTime)
    : callbackName (name), numArgs (juce::jlimit (0, maxParameters, numArguments)), bufferDuration (bufferTime)
{
    for (auto& v : parameterValues)
        v = juce::var::undefined();
}

RootObject::Callback::~Callback() = default;

juce::String RootObject::Callback::getValueText() const
{
    // A run of 2.5 against a duration of 10 reads "25.00%"; the test keeps a duration of zero out
    // of the division.
    const auto share = bufferDuration > 0.0 ? lastRunMilliseconds.load() / bufferDuration * 100.0 : 0.0;
    return juce::String (share, 2) + "%";
}

//==============================================================================
RootObject::TovelSpecialData::TovelSpecialData (RootObject* rootObject, JavascriptProcessor* owner)
    : JavascriptNamespace ("root"), processor (owner), root (rootObject)
{
}

RootObject::TovelSpecialData::~TovelSpecialData() = default;

RootObject::JavascriptNamespace* RootObject::TovelSpecialData::findNamespace (const juce::Identifier& namespaceId) noexcept
{
    if (namespaceId == id)
        return this;

    for (auto* n : namespaces)
        if (n->id == namespaceId)
            return n;

    return nullptr;
}

RootObject::Callback* RootObject::TovelSpecialData::getCallback (const juce::Identifier& name) const noexcept
{
    for (auto* c : callbacks)
        if (c->callbackName == name)
            return c;

    return nullptr;
}

ApiClass* RootObject::TovelSpecialData::findApiClass (const juce::Identifier& name) const noexcept
{
    // The two lists run in parallel: the position of a name is that of its class, so an entry must
    // be added to both.
    const auto index = apiIds.indexOf (name);
    return index >= 0 ? apiClasses[index].get() : nullptr;
}

} // namespace tovel
