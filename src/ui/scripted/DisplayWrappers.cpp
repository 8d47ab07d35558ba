/*
 * Puts script images, viewports and floating tiles on screen and keeps each widget in step with
 * its script component. A constructor builds the widget, hands it over with setWidget() and only
 * then fills it, because the helpers find the widget again through getComponent(). Later changes
 * arrive through applyProperty() and applyValue(); the group helpers reread their properties from
 * the script component, so it must already hold the new value. Input goes the other way: mouse
 * events and row selections leave through pushValueToComponent().
 */
#include "ui/scripted/DisplayWrappers.h"

#include "core/controller/MainController.h"
#include "scripting/api/GraphicsObject.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "tools/DeviceTypeInfo.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/scripted/ScriptedLookAndFeelLaf.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/widgets/SharedFontSet.h"

#include <cmath>

namespace tovel
{

namespace
{
// Null when the content processor is not a Processor, so the result needs a test before it is
// dereferenced.
MainController* displayWrapperControllerOf (ScriptContentComponent& content)
{
    auto* p = dynamic_cast<Processor*> (content.getContentProcessor());
    return p != nullptr ? p->getMainController() : nullptr;
}

juce::StringArray displayWrapperMenuItemsOf (const juce::var& text)
{
    juce::StringArray items;
    // The empty third argument turns quoting off, so a quote mark cannot hide a line break. Lines
    // of nothing but spaces are dropped as well: Cut, a blank line and Paste give two entries.
    items.addTokens (text.toString(), "\n", "");
    items.removeEmptyStrings (true);
    return items;
}
} // namespace

using ImageWrapper = ScriptCreatedComponentWrappers::ImageWrapper;
using ViewportWrapper = ScriptCreatedComponentWrappers::ViewportWrapper;
using FloatingTileWrapper = ScriptCreatedComponentWrappers::FloatingTileWrapper;
using ScriptImage = ScriptingApi::Content::ScriptImage;
using ScriptedViewport = ScriptingApi::Content::ScriptedViewport;
using ScriptFloatingTile = ScriptingApi::Content::ScriptFloatingTile;

//==============================================================================
ImageWrapper::ImageWrapper (ScriptContentComponent& content, int i) : ScriptCreatedComponentWrapper (content, i)
{
    auto image = std::make_unique<ImageComponentWithMouseCallback>();

    if (auto* sc = getScriptComponent())
        image->setName (sc->getName().toString());

    image->addMouseCallbackListener (this);
    setWidget (std::move (image));
    applyStoredProperties();
}

ImageWrapper::~ImageWrapper()
{
    if (auto* image = getImageComponent())
        image->removeMouseCallbackListener (this);
}

ScriptImage* ImageWrapper::getScriptImage() const noexcept
{
    return dynamic_cast<ScriptImage*> (getScriptComponent());
}

ImageComponentWithMouseCallback* ImageWrapper::getImageComponent() const noexcept
{
    return dynamic_cast<ImageComponentWithMouseCallback*> (getComponent());
}

void ImageWrapper::applyProperty (int index, const juce::var& value)
{
    applyCommonProperty (index);
    juce::ignoreUnused (value);

    // The two tests rely on the order of the ScriptImage property enum: a property inserted inside
    // a range joins that group. The value is unused, since each group is read back from the script
    // component.
    if (index >= ScriptImage::allowCallbacks && index <= ScriptImage::popupOnRightClick)
        applyCallbackProperties();
    else if (index >= ScriptImage::alpha && index <= ScriptImage::scale)
        applyImageProperties();
}

void ImageWrapper::applyCallbackProperties()
{
    auto* si = getScriptImage();
    auto* image = getImageComponent();

    if (si == nullptr || image == nullptr)
        return;

    image->setAllowCallback (si->getScriptObjectPropertyAt (ScriptImage::allowCallbacks).toString());
    image->setInterceptsMouseClicks (true, false);
    image->setPopupMenuItems (displayWrapperMenuItemsOf (si->getScriptObjectPropertyAt (ScriptImage::popupMenuItems)));
    image->setPopupOnRightClick ((bool) si->getScriptObjectPropertyAt (ScriptImage::popupOnRightClick));
}

void ImageWrapper::applyImageProperties()
{
    auto* si = getScriptImage();
    auto* image = getImageComponent();

    if (si == nullptr || image == nullptr)
        return;

    // Images compare by the pixel data they share, not pixel by pixel, so the test is cheap.
    // Without a script image the widget keeps what it has, which leaves the placeholder from
    // applyAllProperties() in place.
    if (si->hasImage())
        if (const auto loaded = si->getImage(); loaded != image->getImage())
            image->setImage (loaded);

    if (const int offset = (int) si->getScriptObjectPropertyAt (ScriptImage::offset); offset != image->getOffset())
        image->setOffset (offset);

    if (const double scale = juce::jmax ((double) si->getScriptObjectPropertyAt (ScriptImage::scale), minimumScale); scale != image->getScale())
    {
        image->setScale (scale);
        image->repaint();
    }

    if (const float alpha = (float) (double) si->getScriptObjectPropertyAt (ScriptImage::alpha); alpha != image->getAlpha())
        image->setAlpha (alpha);
}

void ImageWrapper::applyAllProperties()
{
    auto* si = getScriptImage();
    auto* image = getImageComponent();

    if (si == nullptr || image == nullptr)
        return;

    if (si->hasImage())
    {
        applyCallbackProperties();
        applyImageProperties();
        applyBounds();
    }
    else
    {
        // The bounds come first because the placeholder takes its size from the widget. Each side
        // is held between 1 and 2048, as an image needs at least one pixel: a widget 0 wide and
        // 5000 high gets a 1 by 2048 image, cleared to transparent.
        applyBounds();
        const auto side = [] (int pixels) { return juce::jlimit (1, maximumEmptyImageSize, pixels); };
        image->setImage (juce::Image (juce::Image::ARGB, side (image->getWidth()), side (image->getHeight()), true));
        applyImageProperties();
    }

    getContent().repaint();
}

void ImageWrapper::mouseCallback (const juce::var& eventObject)
{
    pushValueToComponent (eventObject);
}

//==============================================================================
ViewportWrapper::ColumnListBoxModel::ColumnListBoxModel (ViewportWrapper& owner) : font (SharedFontSet::copyBoldFont()), parent (owner)
{
}

void ViewportWrapper::ColumnListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;

    // One pixel stays free above and below, so the list background shows as a two pixel line
    // between rows: a row 30 high fills y 1 to 28.
    const juce::Rectangle<int> area (0, 1, width, height - 2);
    g.setColour (juce::Colour (selected ? itemColour : bgColour));
    g.fillRect (area);

    if (selected)
    {
        g.setColour (juce::Colour (itemColour2));
        g.drawRect (area, 1);
    }

    g.setColour (juce::Colour (textColour));
    g.setFont (font);
    g.drawText (rows[row], 10, 0, width - 20, height, juce::Justification (justification), true);
}

void ViewportWrapper::ColumnListBoxModel::selectedRowsChanged (int lastRowSelected)
{
    // The number is -1 once nothing is selected, and it reaches the script component like any row.
    parent.pushValueToComponent (lastRowSelected);
}

void ViewportWrapper::ColumnListBoxModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // A click on the row already selected changes no selection and would go unnoticed by
    // selectedRowsChanged(). A click on another row therefore pushes the same number twice.
    parent.pushValueToComponent (row);
}

void ViewportWrapper::DummyComponent::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.2f), 0.0f, 0.0f, juce::Colours::black.withAlpha (0.2f), area.getRight(), area.getBottom(), false));
    g.fillAll();
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.drawRect (getLocalBounds(), 1);
}

// The mode is fixed here: useList is const and decides which widget exists, so the other mode
// needs a new wrapper. Without a script viewport no widget is made, and the property methods
// return early.
ViewportWrapper::ViewportWrapper (ScriptContentComponent& content, int i)
    : ScriptCreatedComponentWrapper (content, i),
      useList (getScriptComponent() != nullptr && (bool) getScriptComponent()->getScriptObjectPropertyAt (ScriptedViewport::useList))
{
    auto* sv = getScriptViewport();

    if (sv == nullptr)
        return;

    if (useList)
    {
        // The list box keeps only a raw pointer to the model, so the wrapper owns it and creates
        // it first.
        model = std::make_unique<ColumnListBoxModel> (*this);
        auto list = std::make_unique<juce::ListBox> (sv->getName().toString(), model.get());
        list->setMultipleSelectionEnabled (false);
        list->setColour (juce::ListBox::backgroundColourId, juce::Colours::white.withAlpha (0.15f));
        list->setRowHeight (30);
        list->setWantsKeyboardFocus (true);
        // On touch devices a press may start a scroll: the row is taken on release.
        if (DeviceTypeInfo::getCurrentDeviceType() != 0)
            list->setRowSelectedOnMouseDown (false);

        list->getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
        setWidget (std::move (list));
    }
    else
    {
        auto viewport = std::make_unique<juce::Viewport> (sv->getName().toString());
        // The true below passes ownership to the viewport. The fixed size gives it something to
        // scroll: a 300 by 200 viewport shows both scroll bars.
        auto* dummy = new DummyComponent();
        dummy->setSize (4000, 4000);
        viewport->setViewedComponent (dummy, true);

        if (auto* mc = displayWrapperControllerOf (content); mc != nullptr && mc->getCurrentScriptLookAndFeelObject() != nullptr)
        {
            // A component does not own its look and feel, so the wrapper holds it for as long as
            // the viewport lives.
            ownedLookAndFeel = std::make_unique<ScriptingObjects::ScriptedLookAndFeel::Laf> (mc);
            viewport->setLookAndFeel (ownedLookAndFeel.get());
        }

        setWidget (std::move (viewport));
    }

    applyStoredProperties();
    // In list mode the value is a row index, so it is applied after the properties, when the rows
    // can be there. A plain viewport ignores it.
    applyValue (sv->getValue());
}

// Members of this class would be destroyed before the base part that holds the widget, hence the
// explicit order.
ViewportWrapper::~ViewportWrapper()
{
    // The widget draws with the model and the look: it goes first.
    setWidget (nullptr);
    model.reset();
    ownedLookAndFeel.reset();
}

ScriptedViewport* ViewportWrapper::getScriptViewport() const noexcept
{
    return dynamic_cast<ScriptedViewport*> (getScriptComponent());
}

void ViewportWrapper::applyProperty (int index, const juce::var& value)
{
    if (index <= ScriptingApi::Content::ScriptComponent::parameterId)
        applyCommonProperty (index);

    // List mode ends here: the widget is a list box, and its helpers reread their group instead of
    // using the value. The ranges rely on the order of the property enums.
    if (useList)
    {
        if (index >= ScriptingApi::Content::ScriptComponent::bgColour && index <= ScriptingApi::Content::ScriptComponent::textColour)
            applyListColours();
        else if (index == ScriptedViewport::items)
            applyItems();
        else if (index >= ScriptedViewport::fontName && index <= ScriptedViewport::alignment)
            applyListFont();

        return;
    }

    auto* viewport = dynamic_cast<juce::Viewport*> (getComponent());

    if (viewport == nullptr)
        return;

    if (index == ScriptingApi::Content::ScriptComponent::itemColour)
        viewport->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (colourFromVar (value)));

    if (index == ScriptingApi::Content::ScriptComponent::itemColour)
        viewport->getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (colourFromVar (value)));

    if (index == ScriptedViewport::scrollBarThickness)
    {
        const double thickness = (double) value;
        // Limiting before rounding keeps the number within int: 12.6 gives 13 and 5000 gives 1000.
        // Zero, a negative number and NaN all fail the test and get the default width of the
        // viewport's current look and feel.
        viewport->setScrollBarThickness (thickness > 0.0 ? juce::roundToInt (juce::jmin (thickness, 1000.0)) : viewport->getLookAndFeel().getDefaultScrollbarWidth());
    }
}

void ViewportWrapper::applyAllProperties()
{
    auto* sv = getScriptViewport();

    if (sv == nullptr)
        return;

    if (useList)
    {
        applyListFont();
        applyListColours();
        applyItems();
        return;
    }

    applyProperty (ScriptedViewport::scrollBarThickness, sv->getScriptObjectPropertyAt (ScriptedViewport::scrollBarThickness));
    applyProperty (ScriptingApi::Content::ScriptComponent::itemColour, sv->getScriptObjectPropertyAt (ScriptingApi::Content::ScriptComponent::itemColour));
}

void ViewportWrapper::applyListColours()
{
    auto* sv = getScriptViewport();
    auto* list = dynamic_cast<juce::ListBox*> (getComponent());

    if (sv == nullptr || list == nullptr || model == nullptr)
        return;

    using SC = ScriptingApi::Content::ScriptComponent;
    // The model's colours are plain numbers that paintListBoxItem() reads, so changing them
    // redraws nothing until the repaint at the end.
    model->itemColour = colourFromVar (sv->getScriptObjectPropertyAt (SC::itemColour));
    model->itemColour2 = colourFromVar (sv->getScriptObjectPropertyAt (SC::itemColour2));
    model->bgColour = colourFromVar (sv->getScriptObjectPropertyAt (SC::bgColour));
    model->textColour = colourFromVar (sv->getScriptObjectPropertyAt (SC::textColour));

    list->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (model->itemColour));
    list->setColour (juce::ListBox::backgroundColourId, juce::Colour (model->bgColour));
    list->setColour (juce::ListBox::outlineColourId, juce::Colour (model->itemColour2));
    list->repaint();
}

void ViewportWrapper::applyItems()
{
    auto* sv = getScriptViewport();
    auto* list = dynamic_cast<juce::ListBox*> (getComponent());

    if (sv == nullptr || list == nullptr || model == nullptr)
        return;

    // Equal rows leave the selection alone. Different ones drop it, because the old index could
    // now mean another entry; if a row was selected, selectedRowsChanged() then pushes -1 as the
    // value.
    if (const auto rows = sv->getItemList(); rows != model->rows)
    {
        model->rows = rows;
        list->deselectAllRows();
        list->repaint();
    }

    // The list box asks the model for its row count here; until then it still works with the old
    // one.
    list->updateContent();
}

void ViewportWrapper::applyListFont()
{
    auto* sv = getScriptViewport();
    auto* list = dynamic_cast<juce::ListBox*> (getComponent());

    if (sv == nullptr || list == nullptr || model == nullptr)
        return;

    // The row height is the font's in whole pixels: a script's NaN size counts as 0, and no
    // size goes past the toolkit's largest font.
    const double requestedSize = (double) sv->getScriptObjectPropertyAt (ScriptedViewport::fontSize);
    // NaN fails every comparison, so jlimit alone would let it through; it is replaced first. A
    // size of -5 gives 0 and 20000 gives 10000.
    const double fontSize = juce::jlimit (0.0, 10000.0, std::isnan (requestedSize) ? 0.0 : requestedSize);

    model->font = getScriptFont (displayWrapperControllerOf (getContent()),
                                 sv->getScriptObjectPropertyAt (ScriptedViewport::fontName).toString(),
                                 sv->getScriptObjectPropertyAt (ScriptedViewport::fontStyle).toString(),
                                 (float) fontSize);
    model->justification = ScriptingObjects::GraphicsObject::getJustificationFromName (sv->getScriptObjectPropertyAt (ScriptedViewport::alignment)).getFlags();
    // The height comes from the font actually returned, cut to whole pixels, plus 15 spare ones:
    // 16.8 gives 31.
    list->setRowHeight ((int) model->font.getHeight() + 15);
    list->repaint();
}

void ViewportWrapper::applyValue (const juce::var& newValue)
{
    if (! useList)
        return;

    // A number outside the rows clears the selection. Selecting a new row comes back through
    // selectedRowsChanged(), while selecting the current one reports nothing, so the two calls do
    // not chase each other.
    if (auto* list = dynamic_cast<juce::ListBox*> (getComponent()))
        list->selectRow ((int) newValue, false, true);
}

//==============================================================================
FloatingTileWrapper::FloatingTileWrapper (ScriptContentComponent& content, int i) : ScriptCreatedComponentWrapper (content, i)
{
    auto tile = std::make_unique<FloatingTile> (displayWrapperControllerOf (content), nullptr, juce::var());

    if (auto* sc = getScriptComponent())
        tile->setName (sc->getName().toString());

    tile->setOpaque (false);
    setWidget (std::move (tile));
    rebuildContent();
}

void FloatingTileWrapper::rebuildContent()
{
    auto* ft = dynamic_cast<ScriptFloatingTile*> (getScriptComponent());
    auto* tile = dynamic_cast<FloatingTile*> (getComponent());

    if (ft == nullptr || tile == nullptr)
        return;

    tile->setContent (ft->getContentData());
    tile->refreshRootLayout();
}

void FloatingTileWrapper::applyProperty (int index, const juce::var& value)
{
    applyCommonProperty (index);
    juce::ignoreUnused (value);

    using SC = ScriptingApi::Content::ScriptComponent;

    // There is no partial update: a single changed colour rebuilds everything, as does any
    // property from ContentType to Data in the enum's order.
    if ((index >= SC::bgColour && index <= SC::textColour) || (index >= ScriptFloatingTile::ContentType && index <= ScriptFloatingTile::Data))
        rebuildContent();
}

void FloatingTileWrapper::applyValue (const juce::var&)
{
    // The value itself is not used; its change is only the signal to rebuild. With the property
    // off, the content stays as the constructor or the last property change left it.
    if (auto* ft = getScriptComponent(); ft != nullptr && (bool) ft->getScriptObjectPropertyAt (ScriptFloatingTile::updateAfterInit))
        rebuildContent();
}

} // namespace tovel
