#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

// Least form until the interpreter's cyclic-reference check is built: the record of one
// reference that the check follows.
/** The interface of the interpreter's objects that take part in the cyclic-reference check
    (TovelJavascriptEngine::CyclicReferenceCheckBase). */
class CyclicReferenceCheckBase
{
public:
    /** One reference the check followed, from a referring value to a referred one, with the
        texts that name both sides. The check keeps the description of the reference that closes
        a cycle as its message. */
    struct Reference
    {
        /** The empty record. */
        Reference() = default;

        /** Builds the description once: "Reference: " + referring text + " -> " + referred
            text, or the empty text for an empty record. */
        Reference (const juce::var& referring, const juce::var& referred, const juce::String& referringText, const juce::String& referredText);

        Reference (const Reference&) = default;
        Reference& operator= (const Reference&) = default;

        /** True when both values are void and both texts empty. */
        bool isEmpty() const noexcept;

        const juce::String& getDescription() const noexcept { return description; }

        juce::var referring, referred;
        juce::String referringText, referredText, description;
    };

    virtual ~CyclicReferenceCheckBase() = default;
};

} // namespace tovel
