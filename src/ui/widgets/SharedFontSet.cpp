#include "SharedFontSet.h"

#include "EmbeddedLookAndFeelData.h"

#include <utility>

namespace tovel
{

namespace
{
struct SharedFontSetState
{
    juce::CriticalSection lock;
    int uses = 0;
    SharedFontSet* set = nullptr;
};

SharedFontSetState& getFontSetState()
{
    static SharedFontSetState state;
    return state;
}

juce::Font makeEmbeddedFont (const unsigned char* data, std::size_t size, float height)
{
    return juce::Font (juce::Typeface::createSystemTypefaceFor (data, size)).withHeight (height);
}
} // namespace

SharedFontSet::SharedFontSet() : regular (makeEmbeddedFont (lookandfeeldata::oxygenRegular, lookandfeeldata::oxygenRegularSize, 13.0f)),
                                 bold (makeEmbeddedFont (lookandfeeldata::oxygenBold, lookandfeeldata::oxygenBoldSize, 14.0f)),
                                 monospace (makeEmbeddedFont (lookandfeeldata::sourceCodeProRegular, lookandfeeldata::sourceCodeProRegularSize, 14.0f))
{
}

SharedFontSet::Holder& SharedFontSet::Holder::operator= (Holder&& other) noexcept
{
    if (this != &other)
    {
        release (*this);
        set = std::exchange (other.set, nullptr);
    }

    return *this;
}

SharedFontSet::Holder SharedFontSet::acquire()
{
    auto& state = getFontSetState();
    const juce::ScopedLock sl (state.lock);

    if (state.uses++ == 0)
        state.set = new SharedFontSet();

    return Holder (state.set);
}

void SharedFontSet::release (Holder& holder)
{
    if (holder.set == nullptr)
        return;

    holder.set = nullptr;

    auto& state = getFontSetState();
    const juce::ScopedLock sl (state.lock);
    jassert (state.uses > 0);

    // The set is freed under the lock: the font library's list of faces is not thread-safe, so
    // freeing one set's typefaces must not overlap building the next one on another thread.
    if (--state.uses == 0)
        delete std::exchange (state.set, nullptr);
}

} // namespace tovel
