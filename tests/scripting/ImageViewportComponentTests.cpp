// The image and viewport components as scripts use them: loading and clearing an image, its
// alpha and the image it shows without a file; the viewport's rows, font choices and links.

#include "ScriptContentFixture.h"

#include "scripting/api/ScriptingApiContent.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
using C = ScriptingApi::Content;

// Adds PNG files on disk and a reader for script arrays to the shared script fixture. GoogleTest
// builds a new fixture object for each test, so files written by one test are not found in the
// folder member of another. The tests change components through script calls or directly in C++,
// then read the result back from the C++ component.
struct ImageViewportComponents : public ScriptContentFixture
{
    /** A PNG file of that size in the folder; its path. */
    juce::String writePng (int w, int h)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        image.clear (image.getBounds(), juce::Colours::red);
        // A fresh name for each call matters because a JUCE FileOutputStream opens an existing
        // file at its end, so a reused name would append to the old PNG instead of replacing it.
        const auto file = folder.getChildFile (juce::Uuid().toString() + ".png");
        // The stream is a local, so its destructor flushes and closes the file before the caller
        // can use the returned path.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file.getFullPathName();
    }

    juce::StringArray scriptList (const juce::String& expression)
    {
        juce::StringArray list;
        const auto result = script.getScriptEngine()->evaluate (expression);

        // A result that is not an array gives an empty list without an error, so a caller checking
        // that a name is absent must first check that a known name is present.
        if (auto* a = result.getArray())
            for (const auto& v : *a)
                list.add (v.toString());

        return list;
    }

    ScopedTemporaryFolder folder { "velmora-image-component" };
};
} // namespace

TEST_F (ImageViewportComponents, AnImageLoadsByFileNameOrSetImageFileAndAnEmptyNameClears)
{
    // Width and height differ so that swapping them would fail the size checks below.
    const auto png = writePng (12, 7);
    ASSERT_TRUE (compileInit (R"(const var i = Content.addImage("I", 0, 0);)").wasOk());
    auto* image = dynamic_cast<C::ScriptImage*> (component ("I"));
    ASSERT_NE (image, nullptr);

    // Both roads load alike: through the script method and through the property.
    for (const auto& road : { juce::String ("i.setImageFile(\"") + png + "\", true);", juce::String ("i.set(\"fileName\", \"") + png + "\");" })
    {
        // The const i declared by the compiled script is still reachable from code evaluated
        // later, which is how both roads act on the same component.
        script.getScriptEngine()->evaluate (road);
        ASSERT_TRUE (image->hasImage()) << road;
        EXPECT_EQ (image->getImage().getWidth(), 12) << road;
        EXPECT_EQ (image->getImage().getHeight(), 7) << road;
        // setImageFile also writes the property, so the path reads back the same whichever road
        // was taken.
        EXPECT_EQ (image->getPropertyValue ("fileName").toString(), png) << road;

        // Emptying the image at the end of each pass keeps the second road honest: hasImage()
        // there cannot be true merely because the first road loaded the file.
        script.getScriptEngine()->evaluate ("i.setImageFile(\"\", false);");
        EXPECT_FALSE (image->hasImage()) << road;
        EXPECT_EQ (image->getPropertyValue ("fileName").toString(), "") << road;
    }

    // A reference that does not load leaves the image empty.
    script.getScriptEngine()->evaluate ("i.set(\"fileName\", \"{PROJECT_FOLDER}nothing.png\");");
    EXPECT_FALSE (image->hasImage());
}

TEST_F (ImageViewportComponents, WithoutAFileTheImageIsAnEmptyOneOfTheComponentsSize)
{
    auto* image = addClosed<C::ScriptImage> ("I");

    struct Case
    {
        juce::var w, h;
        int expectedW, expectedH;
    };

    // Each side is limited on its own, from 1 up to maximumEmptyImageSize: 0 and -4 both give 1,
    // while 1e9 and 5000 both give the maximum. Sizes within the limits, such as 30 by 80, pass
    // unchanged.
    for (const auto& c : { Case { 50, 50, 50, 50 }, Case { 30, 80, 30, 80 }, Case { 0, -4, 1, 1 }, Case { 1e9, 5000, C::ScriptImage::maximumEmptyImageSize, C::ScriptImage::maximumEmptyImageSize } })
    {
        image->changeProperty ("width", c.w);
        image->changeProperty ("height", c.h);
        // The same component serves all cases, so the image has to follow the latest width and
        // height rather than keep the size it first had.
        const auto shown = image->getImage();
        ASSERT_TRUE (shown.isValid()) << c.w.toString();
        EXPECT_EQ (shown.getWidth(), c.expectedW) << c.w.toString();
        EXPECT_EQ (shown.getHeight(), c.expectedH) << c.h.toString();
        // Pixel (0, 0) is inside even the 1 by 1 image, so this check fits each case.
        EXPECT_EQ (shown.getPixelAt (0, 0).getAlpha(), 0) << "transparent";
    }
}

TEST_F (ImageViewportComponents, AlphaIsStoredThroughSinglePrecision)
{
    ASSERT_TRUE (compileInit (R"(const var i = Content.addImage("I", 0, 0);
                                 i.setAlpha(0.5);)")
                     .wasOk());
    // 0.5 is a power of two and survives the trip through float exactly.
    EXPECT_EQ ((double) component ("I")->getPropertyValue ("alpha"), 0.5);

    script.getScriptEngine()->evaluate ("i.setAlpha(0.3);");
    // 0.3 has no exact binary form: as a float widened to double it is about 0.300000012, so
    // comparing with the plain double 0.3 would fail.
    EXPECT_EQ ((double) component ("I")->getPropertyValue ("alpha"), (double) 0.3f);
}

// A number no finite float holds must not become an infinite alpha.
TEST_F (ImageViewportComponents, AnAlphaNoFiniteFloatHoldsReadsAsZero)
{
    ASSERT_TRUE (compileInit (R"(const var i = Content.addImage("I", 0, 0);)").wasOk());

    // The largest finite float is about 3.4e38, so 1e39 lies just beyond it although a double
    // holds it easily. The square root of -1 covers a value that is not a number at all.
    for (const char* alpha : { "1e300", "-1e300", "1e39", "Math.sqrt(-1)" })
    {
        // Starting from 0.5 each time proves that the zero comes from the call under test and is
        // not left over from the previous case.
        script.getScriptEngine()->evaluate ("i.setAlpha(0.5);");
        script.getScriptEngine()->evaluate (juce::String ("i.setAlpha(") + alpha + ");");
        EXPECT_EQ ((double) component ("I")->getPropertyValue ("alpha"), 0.0) << alpha;
    }
}

TEST_F (ImageViewportComponents, HiddenPropertiesAreNotListed)
{
    ASSERT_TRUE (compileInit (R"(const var i = Content.addImage("I", 0, 0);
                                 const var v = Content.addViewport("V", 0, 0);)")
                     .wasOk());

    const auto imageProperties = scriptList ("i.getAllProperties()");
    const auto viewportProperties = scriptList ("v.getAllProperties()");
    ASSERT_TRUE (imageProperties.contains ("fileName"));
    ASSERT_TRUE (viewportProperties.contains ("items"));

    // What is hidden depends on the component type, so the image and the viewport are checked
    // against different names.
    for (const char* id : { "bgColour", "linkedTo" })
        EXPECT_FALSE (imageProperties.contains (id)) << id;

    for (const char* id : { "min", "max", "macroControl" })
        EXPECT_FALSE (viewportProperties.contains (id)) << id;
}

TEST_F (ImageViewportComponents, ViewportItemsFontChoicesAndLinks)
{
    ASSERT_TRUE (compileInit (R"(const var v = Content.addViewport("V", 0, 0);
                                 const var w = Content.addViewport("W", 0, 0);)")
                     .wasOk());
    auto* v = dynamic_cast<C::ScriptedViewport*> (component ("V"));
    auto* w = dynamic_cast<C::ScriptedViewport*> (component ("W"));
    ASSERT_TRUE (v != nullptr && w != nullptr);

    struct Case
    {
        const char* items;
        juce::StringArray rows;
    };

    // Rows are split at line breaks, and an empty text gives no rows at all rather than one empty
    // row.
    for (const auto& c : { Case { "first\nsecond", { "first", "second" } }, Case { "only", { "only" } }, Case { "", {} } })
    {
        v->changeProperty ("items", c.items);
        EXPECT_EQ (v->getItemList(), c.rows) << c.items;
    }

    const auto fonts = v->getPropertyChoices ("fontName");
    // Only the first three choices have a fixed place; the list may be longer.
    ASSERT_GE (fonts.size(), 3);
    EXPECT_EQ (fonts[0], "Default");
    EXPECT_EQ (fonts[1], "Oxygen");
    EXPECT_EQ (fonts[2], "Source Code Pro");

    // A linked viewport takes the rows and the list mode of the one it is linked to.
    v->changeProperty ("items", "a\nb\nc");
    v->changeProperty ("useList", true);
    // W is given no rows or list mode of its own, so what it reports below must come through the
    // link. V is filled before the link is made, so this covers taking over values that already
    // exist.
    w->changeProperty ("linkedTo", "V");
    EXPECT_EQ (w->getItemList(), juce::StringArray ({ "a", "b", "c" }));
    EXPECT_TRUE ((bool) w->getPropertyValue ("useList"));
}
