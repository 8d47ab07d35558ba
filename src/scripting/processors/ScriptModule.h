#pragma once

#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <utility>

namespace tovel
{

/** The layer between a module base (a modulator, an effect, a sound generator) and its script
    type: the script, its interface and the module in one object, with what the script types
    share about attributes and the module state.

    Attributes below numBaseAttributes stay the base's; from there on they are the active
    network's parameters, else the script controls (the index less numBaseAttributes).

    The state is the base's, then the "Content" child with the control values, then the
    script's part; a restore reads the base's, the script's part, then the control values.
    [message or loading thread] for the state, [any thread] for the attributes.
*/
template <class ModuleBase, int numBaseAttributes = 0>
class ScriptModule : public JavascriptProcessor,
                     public ProcessorWithScriptingContent,
                     public ModuleBase
{
public:
    /** [message or loading thread] The base gets the controller and the rest. May allocate. */
    template <class... BaseArguments>
    explicit ScriptModule (MainController* mc, BaseArguments&&... baseArguments)
        : JavascriptProcessor (mc), ModuleBase (mc, std::forward<BaseArguments> (baseArguments)...)
    {
    }

    float getAttribute (int index) const override
    {
        if constexpr (numBaseAttributes > 0)
            if (index < numBaseAttributes)
                return ModuleBase::getAttribute (index);

        return mutableSelf().parameters().getParameter (index - numBaseAttributes);
    }

    void setInternalAttribute (int index, float newValue) override
    {
        if constexpr (numBaseAttributes > 0)
        {
            if (index < numBaseAttributes)
            {
                ModuleBase::setInternalAttribute (index, newValue);
                return;
            }
        }

        parameters().setParameter (index - numBaseAttributes, newValue);
    }

    juce::Identifier getParameterId (int index) const override
    {
        if constexpr (numBaseAttributes > 0)
            if (index < numBaseAttributes)
                return ModuleBase::getParameterId (index);

        return mutableSelf().parameters().getParameterId (index - numBaseAttributes);
    }

    juce::ValueTree exportAsValueTree() const override
    {
        auto v = exportBaseState();
        saveContentAndScript (v);
        return v;
    }

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        restoreBaseState (v);
        restoreScript (v);
        restoreContent (v);
    }

    /** Prepares again with the stored rate and block size. */
    void postCompileCallback() override
    {
        static_cast<ModuleBase&> (*this).prepareToPlay (ModuleBase::getSampleRate(), ModuleBase::getLargestBlockSize());
    }

protected:
    /** The base's part of the state, which a type may amend before the script's follows. */
    virtual juce::ValueTree exportBaseState() const { return ModuleBase::exportAsValueTree(); }
    virtual void restoreBaseState (const juce::ValueTree& v) { ModuleBase::restoreFromValueTree (v); }

    /** [module constructors, after the snippets] "contentShown", one "...Open" per callback,
        then "externalPopupShown" when asked. */
    void addScriptEditorStates (bool withExternalPopup)
    {
        ModuleBase::addEditorStateId ("contentShown");

        for (int i = 0; i < getNumSnippets(); ++i)
            ModuleBase::addEditorStateId (getSnippet (i)->getCallbackName().toString() + "Open");

        if (withExternalPopup)
            ModuleBase::addEditorStateId ("externalPopupShown");
    }

private:
    ScriptModule& mutableSelf() const noexcept { return const_cast<ScriptModule&> (*this); }

    ScriptParameterHandler& parameters() noexcept
    {
        if (auto* n = getActiveNetwork())
            return n->getParameterHandler();

        return getContentParameterHandler();
    }
};

} // namespace tovel
