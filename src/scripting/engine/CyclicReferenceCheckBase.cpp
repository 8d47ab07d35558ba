/*
 * Fills the record of one followed reference and builds its message in the constructor; later
 * changes to the public members do not update that message.
 */
#include "CyclicReferenceCheckBase.h"

namespace tovel
{

CyclicReferenceCheckBase::Reference::Reference (const juce::var& referringValue, const juce::var& referredValue, const juce::String& referringName, const juce::String& referredName)
    : referring (referringValue), referred (referredValue), referringText (referringName), referredText (referredName)
{
    if (! isEmpty())
        description = "Reference: " + referringText + " -> " + referredText;
}

bool CyclicReferenceCheckBase::Reference::isEmpty() const noexcept
{
    // An undefined value is not void, so a record holding one is not empty.
    return referring.isVoid() && referred.isVoid() && referringText.isEmpty() && referredText.isEmpty();
}

} // namespace tovel
