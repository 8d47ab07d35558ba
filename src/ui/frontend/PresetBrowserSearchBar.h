#pragma once

#include "ui/frontend/PresetBrowserLookAndFeel.h"
#include "ui/widgets/NiceLabel.h"

namespace tovel
{

/** The preset browser's editable label (the note, the search text, the dialog's input): a
    NiceLabel in the browser's look. [message thread] */
class BetterLabel : public NiceLabel,
                    public PresetBrowserChildComponentBase
{
public:
    explicit BetterLabel (PresetBrowser* browser);

    /** Background: the highlight at 0.1; font: the look's font. */
    void update() override;
};

/** The search field over the preset columns: its text filters the preset column over the whole
    root. The label listens to no one itself; the browser and the preset column listen to it.
    [message thread] */
class PresetBrowserSearchBar : public juce::Component,
                               public PresetBrowserChildComponentBase
{
public:
    explicit PresetBrowserSearchBar (PresetBrowser* browser);

    void update() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    BetterLabel& getLabel() noexcept { return label; }

private:
    BetterLabel label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserSearchBar)
};

} // namespace tovel
