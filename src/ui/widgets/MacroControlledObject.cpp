#include "MacroControlledObject.h"

#include "core/controller/MacroManager.h"
#include "core/processors/Processor.h"
#include "core/synths/ModulatorSynthChain.h"

namespace tovel
{

MacroControlledObject::~MacroControlledObject() = default;

void MacroControlledObject::setup (Processor* p, int parameterIndex, const juce::String& name)
{
    processor = p;
    parameter = parameterIndex;
    parameterName = name;
}

namespace
{
ModulatorSynthChain* findMacroChain (Processor* p)
{
    return p != nullptr ? p->getMainController()->getMainSynthChain() : nullptr;
}
} // namespace

bool MacroControlledObject::checkLearnMode()
{
    auto* p = processor.get();
    auto* chain = findMacroChain (p);

    if (chain == nullptr)
        return false;

    const int learnIndex = p->getMainController()->getMacroManager().getMacroControlLearnMode();

    if (learnIndex == -1)
        return false;

    chain->addControlledParameter (learnIndex, p->getId(), parameter, parameterName, getRange());
    return true;
}

bool MacroControlledObject::isMacroConnectionReadOnly() const
{
    auto* p = processor.get();
    auto* chain = findMacroChain (p);
    return chain == nullptr || chain->isMacroConnectionReadOnly (p, parameter);
}

bool MacroControlledObject::isControlledByReadOnlyMacro() const
{
    auto* p = processor.get();
    auto* chain = findMacroChain (p);

    if (chain == nullptr || chain->findMacroIndexForParameter (p, parameter) == -1)
        return false;

    return isMacroConnectionReadOnly();
}

Processor* MacroControlledObject::getProcessor() const noexcept
{
    return processor.get();
}

void MacroControlledObject::macroConnectionChanged (int macroIndexThatChanged, Processor* p, int parameterIndex, bool wasAdded)
{
    if (p == nullptr || p != processor.get() || parameterIndex != parameter)
        return;

    if (wasAdded)
        addToMacroController (macroIndexThatChanged);
    else
        removeFromMacroController();

    if (auto* c = dynamic_cast<juce::Component*> (this))
        c->repaint();

    updateValue (juce::dontSendNotification);
}

void MacroControlledObject::addToMacroController (int newMacroIndex)
{
    numberTag.setNumber (newMacroIndex + 1);
    numberTag.setVisible (true);
    macroIndex = newMacroIndex;
}

void MacroControlledObject::removeFromMacroController()
{
    numberTag.setNumber (0);
    numberTag.setVisible (false);
    macroIndex = -1;
}

} // namespace tovel
