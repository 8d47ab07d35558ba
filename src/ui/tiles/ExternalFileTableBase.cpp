/*
 * Supplies what the file pool tables share: icons, row painting, the row menu, the header line and
 * the preview of an entry. The overloads of createPoolPreviewImage() turn an image, audio buffer,
 * sample map or MIDI file into a picture, and fall back to a "Missing" placeholder when there is
 * no data. createPropertiesText() describes the entry in markdown with a link to a preview image.
 * createPreviewComponent() takes such a text together with an image function and a reference to
 * the entry, and wraps them in one component.
 */
#include "ui/tiles/ExternalFileTableBase.h"

#include "tools/MarkdownLinkPath.h"
#include "tv_modules/midi/TovelMidiSequence.h"
#include "ui/widgets/TovelAudioThumbnail.h"

namespace tovel
{

namespace
{
// The call-out content: the markdown text with the entry's picture, keeping the entry alive.
class PoolTablePreviewComponent : public juce::Component
{
public:
    // The height is measured last, once style, image function and text are set, because it depends
    // on them.
    PoolTablePreviewComponent (const juce::String& markdown, MarkdownTextView::ImageFunction imageFunction, juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> entryToKeep,
                               MainController* mc)
        : entry (std::move (entryToKeep)), renderer (MarkdownTextView::create())
    {
        renderer->setStyle (14.0f, juce::Colours::white);
        renderer->setImageFunction (std::move (imageFunction));
        renderer->setMarkdownText (markdown, mc);
        renderer->setInterceptsMouseClicks (false, false);
        setSize (256, (int) renderer->getHeightForWidth (256.0f) + 20);
    }

    void paint (juce::Graphics& g) override { renderer->drawText (g, getLocalBounds().reduced (10).toFloat()); }

private:
    // Declared before the renderer and so destroyed after it: the entry outlives anything in the
    // renderer that might use its data.
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> entry;
    std::unique_ptr<MarkdownTextView> renderer;
};

juce::Path poolTablePreviewIcon()
{
    // An eye: two arcs and the pupil.
    juce::Path p;
    p.startNewSubPath (0.0f, 50.0f);
    p.quadraticTo (50.0f, 0.0f, 100.0f, 50.0f);
    p.quadraticTo (50.0f, 100.0f, 0.0f, 50.0f);
    p.closeSubPath();
    p.addEllipse (35.0f, 35.0f, 30.0f, 30.0f);
    // With the even-odd rule the pupil, which lies inside the eye's outline, is cut out as a hole
    // instead of merging with the filled shape.
    p.setUsingNonZeroWinding (false);
    return p;
}

juce::Path poolTableReloadIcon()
{
    // A circular arrow.
    juce::Path arc;
    arc.addCentredArc (50.0f, 50.0f, 40.0f, 40.0f, 0.0f, 0.3f, juce::MathConstants<float>::twoPi - 0.3f, true);

    juce::Path p;
    // Stroking replaces the content of p, so the arrowhead follows. It covers the gap of 0.3
    // radians on each side of the top.
    juce::PathStrokeType (12.0f).createStrokedPath (p, arc);
    p.addTriangle (50.0f, -5.0f, 75.0f, 12.0f, 45.0f, 28.0f);
    return p;
}
} // namespace

juce::Path PoolTableHelpers::Factory::createPath (const juce::String& name) const
{
    const auto id = sanitizeMarkdownLinkPath (name);
    ids.addIfNotAlreadyThere ("preview");
    ids.addIfNotAlreadyThere ("reload");

    if (id == "preview")
        return poolTablePreviewIcon();

    if (id == "reload")
        return poolTableReloadIcon();

    return {};
}

// Width and height are raised to at least 1, since an image can't have an empty size.
juce::Image PoolTableHelpers::createMissingPreviewImage (int width, int height)
{
    juce::Image img (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics g (img);
    g.fillAll (juce::Colour (0xff808080));
    g.setColour (juce::Colour (0xff000000));
    g.drawRect (0, 0, img.getWidth(), img.getHeight(), 1);
    g.setFont (SharedFontSet::copyRegularFont());
    g.drawText ("Missing", juce::Rectangle<int> (1, 1, img.getWidth() - 2, img.getHeight() - 2), juce::Justification::centred);
    return img;
}

// Chooses one of three ways to fit the image: shrink to the width, crop a very tall one, or limit
// the height.
juce::Image PoolTableHelpers::createPoolPreviewImage (const juce::Image* data, int width)
{
    if (data == nullptr || ! data->isValid())
        return createMissingPreviewImage (width, 150);

    const int w = data->getWidth();
    const int h = data->getHeight();
    const double ratio = (double) w / (double) h;

    // Images wider than the space are scaled to it with their proportions kept: 800 by 400 at
    // width 256 becomes 256 by 128.
    if (width < w)
        return data->rescaled (juce::jmax (1, width), juce::jmax (1, (int) (width / ratio)));

    // Scaling a tall, narrow image down would leave a sliver, so only its top is shown, twice as
    // high as wide: 100 by 6400 gives 100 by 200.
    if (h >= 1600)
        return data->getClippedImage ({ 0, 0, w, 2 * w });

    // Images are never enlarged here. Heights above 500 are reduced, so 200 by 1000 becomes 100 by
    // 500, and smaller ones keep their size.
    const int newHeight = juce::jmin (h, 500);
    return data->rescaled (juce::jmax (1, (int) (ratio * newHeight)), newHeight);
}

juce::Image PoolTableHelpers::createPoolPreviewImage (const juce::AudioBuffer<float>* data, int width)
{
    if (data == nullptr)
        return createMissingPreviewImage (width, 150);

    return TovelAudioThumbnail::renderToImage (data, width);
}

juce::Image PoolTableHelpers::createPoolPreviewImage (const juce::ValueTree* data, int width)
{
    if (data == nullptr || ! data->isValid())
        return createMissingPreviewImage (width, 150);

    juce::Image img (juce::Image::ARGB, juce::jmax (1, width), 128, true);
    juce::Graphics g (img);
    // Zones are drawn in a translucent white, so places where several samples overlap appear
    // brighter.
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.drawRect (0, 0, width, 128, 1);

    for (const auto& sample : *data)
    {
        const auto zone = getSampleZone (sample, width);

        if (zone.isEmpty())
            continue;

        g.fillRect (zone);
        g.drawRect (zone, 1);
    }

    return img;
}

// Maps keys to x and velocities to y, with high velocities at the top. At width 256, keys 60 to 63
// with velocities 0 to 127 give x 120, y 1, width 8 and height 127. A reversed key or velocity
// range gives no positive size, and the caller skips such an empty zone.
juce::Rectangle<int> PoolTableHelpers::getSampleZone (const juce::ValueTree& sample, int width)
{
    // A stored map may hold anything: out-of-range numbers would overflow the products below.
    auto readClamped = [&sample] (const char* id) {
        const double v = sample.getProperty (id);
        return v >= 127.0 ? 127 : (v > 0.0 ? (int) v : 0); // NaN reads as 0
    };

    const int hiKey = readClamped ("HiKey");
    const int loKey = readClamped ("LoKey");
    const int loVel = readClamped ("LoVel");
    const int hiVel = readClamped ("HiVel");

    return { loKey * width / 128, 128 - hiVel, (hiKey - loKey + 1) * width / 128, (hiVel - loVel + 1) * 127 / 128 };
}

juce::Image PoolTableHelpers::createPoolPreviewImage (const SharedFileReference<juce::MidiFile>* data, int width)
{
    if (data == nullptr || data->getFile() == nullptr)
        return createMissingPreviewImage (width, 150);

    juce::Image img (juce::Image::ARGB, juce::jmax (1, width), 200, true);
    juce::Graphics g (img);

    // The file is loaded into a temporary sequence, used only to get the note rectangles scaled to
    // the picture, and released on return.
    TovelMidiSequence::Ptr sequence (new TovelMidiSequence());
    sequence->loadFrom (*data->getFile());

    g.setColour (juce::Colours::white);
    g.fillRectList (sequence->getNoteRectangles ({ 0.0f, 0.0f, (float) width, 200.0f }));
    return img;
}

// For example, 3 entries with 1572864 bytes give "Size: 3 (1.50 MB)".
juce::String PoolTableHelpers::getHeaderText (int numEntries, juce::int64 bytes)
{
    const double megaBytes = (double) bytes / 1024.0 / 1024.0;
    return "Size: " + juce::String (numEntries) + " (" + juce::String (megaBytes, 2) + " MB)";
}

juce::String PoolTableHelpers::createPropertiesText (const PoolHelpers::Reference& ref, const juce::var& additionalData)
{
    // Two spaces before the newline make a hard line break in markdown; a newline alone would join
    // the lines into one paragraph.
    const juce::String nl = "  \n";
    juce::String s;

    s << "### File" << nl;
    s << "**File:** " << (ref.getMode() == PoolHelpers::Reference::EmbeddedData ? juce::String ("Embedded") : ref.getResolvedFile().getFullPathName()) << nl;
    s << "**Reference:** `" << ref.getReferenceText() << "`" << nl;
    s << "**Hashcode:** " << juce::String (ref.getHashCode()) << nl;

    // The metadata section appears only if the var holds an object; any other value, void
    // included, leaves it out.
    if (auto* obj = additionalData.getDynamicObject())
    {
        s << "### Metadata" << nl;

        for (const auto& p : obj->getProperties())
            s << "**" << p.name.toString() << "**: " << p.value.toString() << nl;
    }

    s << "### Preview" << nl;
    // The text holds only a link to the picture, so the preview component needs an image function
    // as well.
    s << "![preview](/images/preview)" << nl;
    return s;
}

// The item ids are the enum values by which a chosen entry is recognised. The panel id goes into
// the last label unchanged.
juce::Array<UserInteraction::MenuItem> PoolTableHelpers::createRowMenu (const juce::String& panelId)
{
    juce::Array<UserInteraction::MenuItem> items;
    items.add ({ Properties, "Properties" });
    items.add ({ ShowInFinder, "Show in Finder" });
    items.add ({ ReloadFile, "Reload File" });
    items.add ({ LoadAll, "Load all " + panelId + " into pool" });
    return items;
}

std::unique_ptr<juce::Component> PoolTableHelpers::createPreviewComponent (const juce::String& markdown, MarkdownTextView::ImageFunction imageFunction,
                                                                           juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> entryToKeep, MainController* mc)
{
    return std::make_unique<PoolTablePreviewComponent> (markdown, std::move (imageFunction), std::move (entryToKeep), mc);
}

void PoolTableHelpers::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    if (row % 2 == 1)
    {
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.fillRect (0, 0, width, height);
    }

    // Drawn after the stripe, so a selected odd row shows both: its lighter stripe, darkened by
    // the selection.
    if (selected)
    {
        g.setColour (juce::Colour (0x44000000));
        g.fillRect (0, 0, width, height);
    }
}

void PoolTableHelpers::paintCell (juce::Graphics& g, const juce::String& text, const juce::Font& f, int width, int height)
{
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.setFont (f);
    // Text is inset by 2 pixels on both sides, and text that is too long ends in an ellipsis.
    g.drawText (text, 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

} // namespace tovel
