#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>

namespace tovel
{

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

    /** One run of the check: what it found and how it talks to the task that runs it. */
    struct ThreadData
    {
        /** Deeper structures stop the walk and set overflowHit. */
        static constexpr int maxDepth = 200;

        /** Asked before every value: true ends the walk early (the task was asked to stop). */
        std::function<bool()> shouldStop;

        /** Told what is being checked ("Checking namespace N", "Checking root namespace",
            "Checking root variables"). */
        std::function<void (const juce::String&)> showProgress;

        /** The reference that closed the first cycle (empty when none). */
        Reference cyclicReference;

        /** The path of the first cycle ("rootNamespace.a.b"), empty when none. */
        juce::String cyclePath;

        bool overflowHit = false;

        bool foundCycle() const noexcept { return cyclePath.isNotEmpty(); }
    };

    /** The values an object of the engine holds that the check walks into, with the name each
        adds to the path. */
    virtual void getCyclicReferenceChildren (juce::Array<std::pair<juce::String, juce::var>>& children) const { juce::ignoreUnused (children); }

    virtual ~CyclicReferenceCheckBase() = default;
};

} // namespace tovel
