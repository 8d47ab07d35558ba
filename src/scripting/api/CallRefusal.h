#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tovel
{

/** The text of a script object's last refused call. Calls a script makes on the audio thread
    (onNoteOn) are refused without allocating: their text is kept as its fixed parts and a
    number, and put together only when it is read.
    [thread of the calling script] No lock.
*/
class CallRefusal
{
public:
    /** A text made by the caller (allocates: not for the audio thread). */
    void set (const juce::String& text)
    {
        formatted = text;
        kind = Kind::formatted;
    }

    /** head + tail, both of static storage. */
    void set (const char* head, const char* tail = "") noexcept { set (head, std::nullopt, tail); }

    /** head + number + tail, the texts of static storage. */
    void set (const char* head, std::optional<int> number, const char* tail) noexcept
    {
        fixedHead = head;
        value = number;
        fixedTail = tail;
        kind = Kind::fixed;
    }

    void clear() noexcept { kind = Kind::none; }

    juce::String get() const
    {
        if (kind == Kind::formatted)
            return formatted;

        if (kind == Kind::none)
            return {};

        return juce::String (fixedHead) + (value.has_value() ? juce::String (*value) : juce::String()) + fixedTail;
    }

private:
    enum class Kind
    {
        none,
        formatted,
        fixed
    };

    Kind kind = Kind::none;
    juce::String formatted;
    const char* fixedHead = "";
    const char* fixedTail = "";
    std::optional<int> value;
};

} // namespace tovel
