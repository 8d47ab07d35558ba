#include "scripting/engine/StatementNodes.h"

#include "scripting/engine/JavascriptNamespace.h"

namespace tovel
{

using RootObject = TovelJavascriptEngine::RootObject;

juce::var RootObject::UnqualifiedName::getResult (const EvaluationScope& s) const
{
    for (auto* scope = &s; scope != nullptr; scope = scope->parent)
        if (auto* o = scope->scope.get(); o != nullptr && o->hasProperty (name))
            return o->getProperty (name);

    return juce::var::undefined();
}

void RootObject::UnqualifiedName::assign (const EvaluationScope& s, const juce::var& newValue) const
{
    for (auto* scope = &s; scope != nullptr; scope = scope->parent)
    {
        if (auto* o = scope->scope.get(); o != nullptr && o->hasProperty (name))
        {
            o->setProperty (name, newValue);
            return;
        }
    }

    if (s.root != nullptr && (s.root->hasProperty (name) || allowNewDefinition))
        s.root->setProperty (name, newValue);
}

juce::var RootObject::ConstReference::getResult (const EvaluationScope&) const
{
    return ns != nullptr ? ns->constObjects.getValueAt (index) : juce::var::undefined();
}

} // namespace tovel
