#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>

namespace tovel
{

/** The interface's three typefaces, built from the font files compiled into the plug-in:
    "Oxygen" Regular at 13, "Oxygen" Bold at 14 and "Source Code Pro" Regular at 14.

    One set exists while at least one use is open: the first acquisition parses the three files,
    the last release deletes the set. Users take a use, copy the font they need and give the use
    back; a copied font shares its typeface, so it stays valid after the set is gone. Anything
    that fetches a font on every paint therefore re-parses the files unless something else holds
    a use (the interface services hold one for the engine's life).

    [any thread] acquire and release take a lock, held while a set is built or freed; drawing
    is the message thread's. */
class SharedFontSet
{
public:
    /** One open use of the set; gives the use back when it goes (or on release). */
    class Holder
    {
    public:
        Holder() noexcept = default;
        Holder (Holder&& other) noexcept : set (std::exchange (other.set, nullptr)) {}
        Holder& operator= (Holder&& other) noexcept;
        ~Holder() { release (*this); }

        explicit operator bool() const noexcept { return set != nullptr; }
        const SharedFontSet* operator->() const noexcept { return set; }
        const SharedFontSet& operator*() const noexcept { return *set; }

    private:
        friend class SharedFontSet;
        explicit Holder (const SharedFontSet* s) noexcept : set (s) {}
        const SharedFontSet* set = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Holder)
    };

    /** Takes one use of the set, building it when none was open. [any thread] takes a lock;
        allocates and parses the font files when it builds the set */
    static Holder acquire();

    /** Gives a use back (nothing for an empty holder); the last one deletes the set while it
        holds the lock, so no set is built meanwhile. [any thread] takes a lock */
    static void release (Holder& holder);

    juce::Font getRegularFont() const { return regular; }
    juce::Font getBoldFont() const { return bold; }
    juce::Font getMonospaceFont() const { return monospace; }

    /** Acquire, copy one font, release: what a paint routine does. [any thread] */
    static juce::Font copyRegularFont() { return acquire()->getRegularFont(); }
    static juce::Font copyBoldFont() { return acquire()->getBoldFont(); }
    static juce::Font copyMonospaceFont() { return acquire()->getMonospaceFont(); }

private:
    SharedFontSet();

    juce::Font regular, bold, monospace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedFontSet)
};

} // namespace tovel
