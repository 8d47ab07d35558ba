/*
 * Turns a module's state tree into compressed text and back, using the same encoding flag in both
 * directions. A null processor or a controls-only request ends either function early, with empty
 * text or no change.
 */
#include "core/processors/ProcessorState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "tools/ValueTreeBase64.h"

namespace tovel
{

juce::String exportProcessorState (Processor* p, bool copyToClipboard, bool controlsOnly)
{
    if (p == nullptr)
        return {};

    // Modules with scripted content export their controls here once script processors exist.
    if (controlsOnly)
        return {};

    auto text = ValueTreeBase64::encode (p->exportAsValueTree(), true);

    if (copyToClipboard)
        juce::SystemClipboard::copyTextToClipboard ("\"" + text + "\"");

    return text;
}

void restoreProcessorState (Processor* p, const juce::String& text, bool controlsOnly)
{
    if (p == nullptr || controlsOnly)
        return;

    const auto v = ValueTreeBase64::decode (text, true);

    if (! v.isValid())
        return;

    // The module carries the stored id only while its tree is restored and then gets its own back;
    // each assignId call also sends a change message.
    const auto previousId = p->getId();
    const auto storedId = v.getProperty ("ID").toString();

    if (storedId.isNotEmpty())
        p->assignId (storedId);

    p->restoreFromValueTree (v);
    p->assignId (previousId);
}

} // namespace tovel
