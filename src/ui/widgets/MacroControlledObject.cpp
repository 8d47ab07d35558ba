#include "MacroControlledObject.h"

#include "core/processors/Processor.h"

namespace tovel
{

MacroControlledObject::~MacroControlledObject() = default;

void MacroControlledObject::setup (Processor* p, int parameterIndex)
{
    processor = p;
    parameter = parameterIndex;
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
