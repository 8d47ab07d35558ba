/*
 * Lets a script change its own modulator's intensity and bypass state, and offers it the module
 * types that a synth's chains can create as constants. The type names are gathered once from the
 * factories of the synth's child chains, when the constants object is built.
 */
#include "scripting/api/ScriptingApiModules.h"

#include "core/factories/FactoryType.h"
#include "core/modulation/Modulation.h"
#include "core/processors/Chain.h"
#include "core/processors/Processor.h"

namespace tovel
{

ScriptingApi::ModulatorApi::ModulatorApi (Processor* o) : ApiClass (0), owner (o), modulation (dynamic_cast<Modulation*> (o))
{
    // The lambdas capture nothing and get the object as an argument; the static_cast holds because
    // they are registered on a ModulatorApi alone.
    addMethod1 ("setIntensity", [] (ApiClass& a, const juce::var& v) {
        static_cast<ModulatorApi&> (a).setIntensity ((float) (double) v);
        return juce::var::undefined();
    });
    addMethod1 ("setBypassed", [] (ApiClass& a, const juce::var& v) {
        static_cast<ModulatorApi&> (a).setBypassed ((bool) v);
        return juce::var::undefined();
    });
}

void ScriptingApi::ModulatorApi::setIntensity (float newIntensity) noexcept
{
    if (modulation != nullptr)
        modulation->setIntensity (newIntensity);
}

void ScriptingApi::ModulatorApi::setBypassed (bool shouldBeBypassed)
{
    if (owner != nullptr)
        owner->setBypassed (shouldBeBypassed, juce::dontSendNotification);
}

//==============================================================================
ScriptingApi::ModuleIds::ModuleIds (Processor* ownerSynth) : ModuleIds (ownerSynth, getTypeIds (ownerSynth)) {}

// The base class needs the number of constants before the body runs, so the public constructor
// collects the names first and delegates to this one.
ScriptingApi::ModuleIds::ModuleIds (Processor* ownerSynth, const juce::StringArray& ids) : ApiClass (ids.size()), synth (ownerSynth)
{
    for (const auto& id : ids)
        addConstant (juce::Identifier (id), id);
}

juce::StringArray ScriptingApi::ModuleIds::getTypeIds (Processor* synth)
{
    juce::StringArray ids;

    if (synth == nullptr)
        return ids;

    for (int i = 0; i < synth->getNumChildProcessors(); ++i)
    {
        auto* chain = dynamic_cast<Chain*> (synth->getChildProcessor (i));
        auto* factory = chain != nullptr ? chain->getFactoryType() : nullptr;

        // Children that are no chain, and chains without a factory, add no names.
        if (factory == nullptr)
            continue;

        for (const auto& entry : factory->getAllowedTypes())
            ids.addIfNotAlreadyThere (entry.type.toString());
    }

    // Sorted with regard to case: capital letters come before small ones.
    ids.sort (false);
    return ids;
}

} // namespace tovel
