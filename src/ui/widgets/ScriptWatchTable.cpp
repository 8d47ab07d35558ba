#include "ScriptWatchTable.h"

#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

namespace
{
juce::Path watchTableMagnifierPath()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    p.addEllipse (1.5f, 1.5f, 7.0f, 7.0f);
    p.setUsingNonZeroWinding (false);
    p.addLineSegment ({ 8.5f, 8.5f, 14.0f, 14.0f }, 2.0f);
    return p;
}
} // namespace

ScriptWatchTable::ScriptWatchTable() : ApiProviderBase::ApiComponentBase (nullptr)
{
    setName ("Watch Script Variable");

    addAndMakeVisible (table);
    table.setModel (this);
    table.getHeader().setLookAndFeel (&headerLaf);
    table.setHeaderHeight (headerHeight);
    table.getViewport()->setScrollBarsShown (true, false, false, false);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x04ffffff));
    table.setOutlineThickness (0);

    auto& header = table.getHeader();
    header.addColumn ("Type", typeColumn, 30, 30, 30);
    header.addColumn ("Data Type", dataTypeColumn, 100, 100, 100);
    header.addColumn ("Name", nameColumn, 100, 60, 200);
    header.addColumn ("Value", valueColumn, 180, 150, -1);
    header.setStretchToFitActive (true);

    table.addMouseListener (this, true);

    addAndMakeVisible (fuzzySearchBox);
    fuzzySearchBox.addListener (this);
    fuzzySearchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha (0.2f));
    fuzzySearchBox.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));
    fuzzySearchBox.setFont (SharedFontSet::copyRegularFont());
    fuzzySearchBox.setSelectAllWhenFocused (true);

    searchPath = watchTableMagnifierPath();
    searchPath.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));

    rebuildLines();
}

ScriptWatchTable::~ScriptWatchTable()
{
    stopTimer();
    table.removeMouseListener (this);
    table.getHeader().setLookAndFeel (nullptr);
    table.setModel (nullptr);
}

void ScriptWatchTable::setHolder (ApiProviderBase::Holder* newHolder)
{
    ApiProviderBase::ApiComponentBase::setHolder (newHolder);
    setName ("Watch Script Variable");

    if (newHolder != nullptr)
    {
        rebuildLines();
        startTimer (refreshIntervalMs);
    }
    else
    {
        allLines.clear();
        displayedRows.clear();
        changed.clear();
        table.updateContent();
        stopTimer();
        repaint();
    }
}

void ScriptWatchTable::rebuildLines()
{
    ++numRebuilds;

    auto* provider = getProviderBase();

    if (provider == nullptr)
        return;

    allLines.clearQuick();

    for (int i = 0; i < provider->getNumDebugObjects(); ++i)
    {
        WatchInfo line;

        if (auto info = provider->getDebugInformation (i))
        {
            line.type = info->getRowKind();
            line.dataType = info->getDataTypeText();
            line.name = info->getNameText();
            line.value = info->getValueText();
        }

        allLines.add (line);
    }

    applySearchFilter();
}

void ScriptWatchTable::applySearchFilter()
{
    const auto searchTerm = fuzzySearchBox.getText();

    displayedRows.clearQuick();

    for (int i = 0; i < allLines.size(); ++i)
        if (searchTerm.isEmpty() || allLines.getReference (i).name.contains (searchTerm))
            displayedRows.add (i);

    table.updateContent();

    if (resizeWithContent)
        setSize (getWidth(), displayedRows.size() * table.getRowHeight() + headerHeight + 24);

    repaint();
}

DebugInformationBase::Ptr ScriptWatchTable::getDebugInformationForRow (int rowIndex)
{
    auto* provider = getProviderBase();

    if (provider == nullptr || ! juce::isPositiveAndBelow (rowIndex, displayedRows.size()))
        return nullptr;

    const int index = displayedRows[rowIndex];

    // The provider's list may have shrunk since the last rebuild.
    if (! juce::isPositiveAndBelow (index, provider->getNumDebugObjects()))
        return nullptr;

    return provider->getDebugInformation (index);
}

ScriptWatchTable::WatchInfo ScriptWatchTable::getWatchInfo (int lineIndex) const
{
    if (juce::isPositiveAndBelow (lineIndex, allLines.size()))
        return allLines.getReference (lineIndex);

    return {};
}

ScriptWatchTable::WatchInfo ScriptWatchTable::getDisplayedInfo (int rowIndex) const
{
    if (juce::isPositiveAndBelow (rowIndex, displayedRows.size()))
        return getWatchInfo (displayedRows[rowIndex]);

    return {};
}

void ScriptWatchTable::timerCallback()
{
    auto* provider = getProviderBase();

    if (provider == nullptr)
        return;

    const auto previous = changed;
    changed.clear();

    for (int i = 0; i < displayedRows.size(); ++i)
    {
        const int index = displayedRows[i];

        if (! juce::isPositiveAndBelow (index, allLines.size()) || ! juce::isPositiveAndBelow (index, provider->getNumDebugObjects()))
            continue;

        auto info = provider->getDebugInformation (index);

        if (info == nullptr)
            continue;

        const auto now = info->getValueText();
        auto& line = allLines.getReference (index);

        if (now != line.value)
        {
            line.value = now;
            changed.setBit (i);
        }
    }

    if (previous != changed || ! changed.isZero())
        repaint();
}

void ScriptWatchTable::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        return;

    if (auto info = getDebugInformationForRow (table.getSelectedRow()))
        info->rightClickCallback (e, &table);
}

void ScriptWatchTable::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (auto info = getDebugInformationForRow (table.getSelectedRow()))
        info->doubleClickCallback (e, this);
}

void ScriptWatchTable::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff353535));
    g.fillRect (0, 0, getWidth(), 25);

    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.5f), 0.0f, 25.0f, juce::Colours::transparentBlack, 0.0f, 30.0f, false));
    g.fillRect (0, 25, getWidth(), 5);

    g.setColour (juce::Colour (0xff262626));
    g.fillRect (0, 25, getWidth(), juce::jmax (0, getHeight() - 25));

    g.setColour (juce::Colours::white.withAlpha (0.6f));
    auto icon = searchPath;
    icon.applyTransform (icon.getTransformToScaleToFit (4.0f, 4.0f, 16.0f, 16.0f, true));
    g.fillPath (icon);
}

void ScriptWatchTable::resized()
{
    table.getHeader().resizeAllColumnsToFit (getWidth());
    table.setBounds (0, 24, getWidth(), juce::jmax (0, getHeight() - 24));
    fuzzySearchBox.setBounds (24, 0, getWidth() - 24, 23);
}

void ScriptWatchTable::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    if (rowNumber % 2 == 1)
        g.fillAll (juce::Colours::white.withAlpha (0.05f));

    if (rowIsSelected)
        g.fillAll (juce::Colour (0x44000000));
}

void ScriptWatchTable::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    auto* provider = getProviderBase();

    if (provider == nullptr)
        return;

    const auto line = getDisplayedInfo (rowNumber);

    g.setColour (juce::Colours::black.withAlpha (0.1f));
    g.drawHorizontalLine (0, 0.0f, (float) width);

    if (columnId == typeColumn)
    {
        auto colour = juce::Colours::white;
        char letter = 'U';
        provider->getColourAndLetterForType (line.type, colour, letter);

        const float side = (float) (juce::jmin (width, height) - 4);
        const juce::Rectangle<float> badge (((float) width - side) * 0.5f, 2.0f, side, side);

        g.setColour (colour);
        g.fillRoundedRectangle (badge, 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.4f));
        g.drawRoundedRectangle (badge, 5.0f, 1.0f);
        g.setColour (juce::Colours::white);
        g.setFont (SharedFontSet::copyBoldFont());
        g.drawText (juce::String::charToString ((juce::juce_wchar) (juce::uint8) letter), badge, juce::Justification::centred, false);
        return;
    }

    const juce::String* text = nullptr;

    if (columnId == dataTypeColumn)
        text = &line.dataType;
    else if (columnId == nameColumn)
        text = &line.name;
    else if (columnId == valueColumn)
        text = &line.value;

    if (text == nullptr)
        return;

    g.setColour (changed[rowNumber] ? juce::Colour (changedValueColour) : juce::Colour (0xffffffff));
    g.setFont (SharedFontSet::copyMonospaceFont());
    g.drawText (*text, 5, 0, width - 10, height, juce::Justification::centredLeft, true);
}

} // namespace tovel
