// The knob, button, combo box and label: their script methods, property reactions, choices and
// saved state.

#include "ScriptContentFixture.h"

#include <cmath>
#include <limits>

using namespace velmora::test;
using namespace tovel;

namespace
{
using Controls = ScriptContentFixture;
using Slider = ScriptingApi::Content::ScriptSlider;

// Reads a property as a number. A property without a value would read as 0.0 here, so an expected
// 0.0 does not prove by itself that the property is there.
double prop (const ScriptingApi::Content::ScriptComponent& c, const char* id)
{
    return (double) c.getPropertyValue (id);
}
} // namespace

// setMode() replaces range, step, suffix and middle as one set, provided the slider still has the
// defaults of its previous mode. A range set by hand blocks that, and just the mode changes.
TEST_F (Controls, ANewSliderTakesTheModesDefaultsOnlyWhileItIsStillOnTheOldOnes)
{
    auto* s = content().addComponent<Slider> ("S", 0, 0);
    s->setMode ("Frequency");

    EXPECT_EQ (s->getModeIndex(), Slider::Frequency);
    EXPECT_EQ (s->getPropertyValue ("mode").toString(), "Frequency");
    EXPECT_EQ (prop (*s, "min"), 20.0);
    EXPECT_EQ (prop (*s, "max"), 20000.0);
    EXPECT_EQ (prop (*s, "stepSize"), 1.0);
    EXPECT_EQ (s->getPropertyValue ("suffix").toString(), " Hz");
    EXPECT_NEAR (prop (*s, "middlePosition"), 1500.0, 1e-9);

    // On a straight scale 1500 would sit at (1500 - 20) / (20000 - 20), about 0.074. The result of
    // 0.5 comes from the skew that the middle position defines, and setValueNormalized() below
    // takes the same curve back.
    s->setValue (1500.0);
    EXPECT_NEAR (s->getValueNormalized(), 0.5, 1e-9) << "the middle sits at the centre of the skewed range";
    s->setValueNormalized (0.5);
    EXPECT_NEAR ((double) s->getValue(), 1500.0, 1e-6);

    // From Frequency's defaults to another mode's: the whole set follows, Pan's suffix by value.
    s->setMode ("Decibel");
    // Nothing was changed by hand since Frequency set its defaults, so they count as untouched and
    // make way for those of Decibel.
    EXPECT_EQ (prop (*s, "min"), -100.0);
    EXPECT_NEAR (prop (*s, "middlePosition"), -18.0, 1e-9);

    auto* custom = content().addComponent<Slider> ("C", 0, 0);
    // Has to happen before setMode(): this range differs from the slider's defaults and is what
    // stops Decibel from bringing in its own -100.
    custom->setRange (0, 10, 1);
    custom->setMode ("Decibel");
    EXPECT_EQ (custom->getPropertyValue ("mode").toString(), "Decibel");
    EXPECT_EQ (prop (*custom, "min"), 0.0);
    EXPECT_EQ (prop (*custom, "max"), 10.0) << "a range of its own is kept";
    EXPECT_EQ (prop (*custom, "stepSize"), 1.0);

    // A name that is not a mode (a trailing blank) only resets the index.
    custom->setMode ("Linear ");
    // From here the stored name and the index differ on purpose: the property still says "Decibel"
    // while getModeIndex() answers Linear.
    EXPECT_EQ (custom->getPropertyValue ("mode").toString(), "Decibel");
    EXPECT_EQ (custom->getModeIndex(), Slider::Linear);

    // Through the property, as a record or a property editor sets it.
    auto* viaProperty = content().addComponent<Slider> ("P", 0, 0);
    // Writing the property has the same effect as setMode(), including the range and suffix that
    // come with the mode.
    viaProperty->changeProperty ("mode", "Time");
    EXPECT_EQ (prop (*viaProperty, "max"), 20000.0);
    EXPECT_EQ (viaProperty->getPropertyValue ("suffix").toString(), " ms");
}

// A middle on or outside the ends of the range cannot define a skew, so the centre of the range is
// stored instead. The default value is limited to the range, and NaN becomes 0.
TEST_F (Controls, TheMiddleAndTheDefaultValueStayInsideTheRange)
{
    auto* s = content().addComponent<Slider> ("S", 0, 0);
    s->setRange (0, 10, 1);

    struct Case
    {
        double given, stored;
    };

    // In the range 0 to 10, the given 0, 10 and 12 all become 5, and 2.5 is kept because it lies
    // inside. -1 is kept as well although it lies outside: it stands for no middle at all. It
    // comes last because the checks after the loop rely on that state.
    for (const auto& c : { Case { 0.0, 5.0 }, Case { 10.0, 5.0 }, Case { 12.0, 5.0 }, Case { 2.5, 2.5 }, Case { -1.0, -1.0 } })
    {
        s->setMidPoint (c.given);
        EXPECT_EQ (prop (*s, "middlePosition"), c.stored) << c.given;
    }

    // With no middle there is no skewed range: the normalised value is 0 whatever the value.
    s->setValue (7.0);
    // On a straight scale 7 in 0 to 10 would give 0.7. With the middle at -1 the result is 0, and
    // setting a normalised value leaves the 7 alone.
    EXPECT_EQ (s->getValueNormalized(), 0.0);
    s->setValueNormalized (1.0);
    EXPECT_EQ ((double) s->getValue(), 7.0) << "nothing to map through";

    // 0 is the lower end of the range, so it is replaced by the centre 5 just as setMidPoint (0.0)
    // was.
    s->changeProperty ("middlePosition", 0.0);
    EXPECT_EQ (prop (*s, "middlePosition"), 5.0) << "the property takes the same road";

    auto* unit = content().addComponent<Slider> ("U", 0, 0);

    // This slider still has its initial range of 0 to 1: 5 is cut to 1, -3 is raised to 0, and
    // 0.25 passes unchanged.
    for (const auto& [given, stored] : { std::pair { 5.0, 1.0 }, { -3.0, 0.0 }, { 0.25, 0.25 }, { std::nan (""), 0.0 } })
    {
        unit->changeProperty ("defaultValue", given);
        EXPECT_EQ (prop (*unit, "defaultValue"), stored) << given;
    }

    // One third has no exact float, so the stored value differs from the double that was given.
    // The 0.25 above would not show that.
    unit->changeProperty ("defaultValue", 1.0 / 3.0);
    EXPECT_EQ (prop (*unit, "defaultValue"), (double) (float) (1.0 / 3.0)) << "single precision";
}

// The selected range exists for the Range style: in other styles its setters do nothing,
// contains() is false and nothing is exported. Restoring, however, stores the range whatever the
// style.
TEST_F (Controls, TheRangeStyleKeepsASelectionThatOnlyItsPresetsCarry)
{
    auto* s = content().addComponent<Slider> ("S", 0, 0);

    // Outside the style: fallbacks, and the setters change nothing.
    s->setMinValue (0.4);
    // Were these calls stored and merely hidden, 0.4 and 0.6 would appear once the style changes.
    // The checks after setStyle() expect 0 and 1.
    s->setMaxValue (0.6);
    EXPECT_EQ (s->getMinValue(), 0.0);
    EXPECT_EQ (s->getMaxValue(), 1.0);
    EXPECT_FALSE (s->contains (0.5));
    EXPECT_FALSE (s->exportAsValueTree().hasProperty ("rangeMin"));

    s->setStyle ("Range");
    EXPECT_EQ (s->getStyleId(), Slider::rangeStyle);
    EXPECT_EQ (s->getMinValue(), 0.0) << "the setters above were inert";
    EXPECT_EQ (s->getMaxValue(), 1.0);
    EXPECT_TRUE (s->contains (1.0)) << "both ends belong to it";
    EXPECT_TRUE (s->contains (0.0));
    // A value just past the upper end, to set the inclusive end apart from a check that lets
    // everything through.
    EXPECT_FALSE (s->contains (1.01));

    s->setMinValue (0.25);
    s->setMaxValue (0.75);
    const auto saved = s->exportAsValueTree();
    EXPECT_EQ ((double) saved.getProperty ("rangeMin"), 0.25);
    EXPECT_EQ ((double) saved.getProperty ("rangeMax"), 0.75);

    // Restored in any style; without the entries, the full range.
    auto* knob = content().addComponent<Slider> ("K", 0, 0);
    // The knob is not in the Range style yet when it is restored. The switch afterwards must
    // reveal the restored 0.25 and 0.75, not reset them to the full range.
    knob->restoreFromValueTree (saved);
    knob->setStyle ("Range");
    EXPECT_EQ (knob->getMinValue(), 0.25);
    EXPECT_EQ (knob->getMaxValue(), 0.75);
    // A record without the two entries resets the selection to 0 and 1. It does not keep the 0.25
    // and 0.75 that were set before.
    s->restoreFromValueTree (juce::ValueTree ("Control"));
    EXPECT_EQ (s->getMinValue(), 0.0);
    EXPECT_EQ (s->getMaxValue(), 1.0);

    // A hostile preset's entries that are no number read as 0, as a stored value does.
    for (const juce::var& notANumber : { juce::var ("nan"), juce::var ("1e999"), juce::var ("-inf"), juce::var (std::numeric_limits<double>::quiet_NaN()) })
    {
        // Entries that exist but hold no finite number differ from missing ones: the upper end
        // then reads 0, not the 1 of the full range. "1e999" belongs here because it is too large
        // for a double and overflows to infinity.
        s->restoreFromValueTree (juce::ValueTree ("Control").setProperty ("rangeMin", notANumber, nullptr).setProperty ("rangeMax", notANumber, nullptr));
        EXPECT_EQ (s->getMinValue(), 0.0) << notANumber.toString();
        EXPECT_EQ (s->getMaxValue(), 0.0) << notANumber.toString();
    }

    // An unknown style name is stored but keeps the style.
    s->setStyle ("Round");
    // The stored name and the active style can differ after this: "Round" is kept as text while
    // the slider goes on as a range slider.
    EXPECT_EQ (s->getStyleId(), Slider::rangeStyle);
    EXPECT_EQ (s->getPropertyValue ("style").toString(), "Round");
}

TEST_F (Controls, ButtonPopupsLabelsAndComboBoxesByScript)
{
    // The second setPopupData() passes three numbers instead of four and stops the script, so the
    // last probe is not recorded. What ran before the error stays in place, and the checks below
    // use the components created by this aborted onInit.
    const auto r = compileInit ("const b = Content.addButton(\"B\");\n"
                                "const l = Content.addLabel(\"L\");\n"
                                "l.setEditable(false);\n"
                                "const c = Content.addComboBox(\"C\");\n"
                                "c.addItem(\"A\");\n"
                                "b.setPopupData({\"kind\": 1}, [1, 2, 3, 4]);\n"
                                "probe(\"fine\");\n"
                                "b.setPopupData({\"kind\": 2}, [1, 2, 3]);\n"
                                "probe(\"not reached\");\n");

    EXPECT_TRUE (r.getErrorMessage().contains ("position must be an array with this structure: [x, y, w, h]")) << r.getErrorMessage();
    EXPECT_EQ (script.getProbes().joinIntoString ("|"), "fine");

    auto* b = dynamic_cast<ScriptingApi::Content::ScriptButton*> (component ("B"));
    ASSERT_NE (b, nullptr);
    EXPECT_EQ ((int) b->getPopupData()["kind"], 2) << "the data is kept before the position is checked";
    // The first call passed a full rectangle and was accepted. Its position does not survive the
    // refused second call, which leaves an empty one.
    EXPECT_TRUE (b->getPopupPosition().isEmpty());

    auto* label = dynamic_cast<ScriptingApi::Content::ScriptLabel*> (component ("L"));
    ASSERT_NE (label, nullptr);
    EXPECT_FALSE ((bool) label->getPropertyValue ("editable"));
    // Closes the content. The script had set "editable" to false while it was open, and
    // setEditable (true) must no longer change that.
    content().finishInitialisation();
    label->setEditable (true);
    EXPECT_FALSE ((bool) label->getPropertyValue ("editable")) << "after onInit the call is ignored";

    // One item on a new box: one line, and "max" the item count (a step with no item behind it
    // would reach the host otherwise).
    auto* combo = dynamic_cast<ScriptingApi::Content::ScriptComboBox*> (component ("C"));
    ASSERT_NE (combo, nullptr);
    EXPECT_EQ (prop (*addClosed<ScriptingApi::Content::ScriptComboBox> ("New"), "max"), 1.0) << "a new box";
    // The text begins with a line break because the new item is appended to an empty list.
    // getItemList() skips that empty first line and finds one item.
    EXPECT_EQ (combo->getPropertyValue ("items").toString(), "\nA");
    EXPECT_EQ (combo->getItemList(), juce::StringArray ("A"));
    // Item numbers start at 1, so a box with one item has both its minimum and its maximum at 1.
    EXPECT_EQ (prop (*combo, "min"), 1.0);
    EXPECT_EQ (prop (*combo, "max"), 1.0);

    combo->addItem (juce::String::repeatedString ("x", 200));
    // An item of 200 characters is cut to 128 when it is added, and it still counts as one item
    // for "max".
    EXPECT_EQ (combo->getItemList()[1].length(), 128);
    EXPECT_EQ (prop (*combo, "max"), 2.0);

    // Writing the property replaces the whole list. "max" is recounted from the items that remain,
    // three out of four lines.
    combo->changeProperty ("items", "One\nTwo\n\nThree");
    EXPECT_EQ (prop (*combo, "max"), 3.0) << "empty lines are no items";

    // Blank lines are no items either, and values outside the list name none.
    combo->changeProperty ("items", "A\n\n  \nB");
    EXPECT_EQ (combo->getItemList(), juce::StringArray ({ "A", "B" }));
    EXPECT_EQ (prop (*combo, "max"), 2.0);

    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // The value is a number counted from 1, so with two items 1 and 2 name A and B, while 0 and 3
    // fall just outside. 2147483648 is one more than the largest 32-bit int. Converting it, NaN or
    // 1e300 to int is undefined in C++, so such values have to be caught before any conversion.
    for (const auto& [value, text] : { std::pair (0.0, ""), std::pair (1.0, "A"), std::pair (2.0, "B"), std::pair (3.0, ""), std::pair (nan, ""),
                                       std::pair (1e300, ""), std::pair (-1e300, ""), std::pair (2147483648.0, "") })
    {
        combo->setValue (value);
        EXPECT_EQ (combo->getItemText(), text) << "value " << value;
    }
}

// The order of the choices is part of what is checked: three fixed names, then the fonts added to
// the controller, then those of the system.
TEST_F (Controls, FontChoicesListTheEnginesFontsThenTheInstrumentsThenTheSystems)
{
    // Borrows a typeface already on the machine, so the test needs no font data of its own.
    auto typeface = juce::Font::getDefaultTypefaceForFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain));
    ASSERT_NE (typeface, nullptr);
    mc.addCustomFont ("Brand", typeface);
    // Added without a name, this font is listed under the typeface's own name, which is why that
    // name follows "Brand" in the expected list.
    mc.addCustomFont ({}, typeface);

    auto* label = content().addComponent<ScriptingApi::Content::ScriptLabel> ("L", 0, 0);
    auto* combo = content().addComponent<ScriptingApi::Content::ScriptComboBox> ("C", 0, 0);

    juce::StringArray expected { "Default", "Oxygen", "Source Code Pro", "Brand", typeface->getName() };
    // The installed fonts differ between machines, so they are asked for here and not written out.
    // Whole lists are compared, including a name that appears twice because the borrowed typeface
    // is a system font too.
    expected.addArray (juce::Font::findAllTypefaceNames());

    EXPECT_EQ (label->getPropertyChoices ("fontName"), expected);
    EXPECT_EQ (combo->getPropertyChoices ("fontName"), expected);
    // Labels offer one more style than combo boxes, and it is expected at the very end of the
    // list.
    EXPECT_EQ (label->getPropertyChoices ("fontStyle").strings.getLast(), "Password");
    EXPECT_FALSE (combo->getPropertyChoices ("fontStyle").contains ("Password"));
    EXPECT_EQ (label->getPropertyChoices ("alignment").size(), 11);

    auto* s = content().addComponent<Slider> ("S", 0, 0);
    const juce::StringArray skins { "Load new File", "Use default skin" };
    EXPECT_EQ (s->getPropertyChoices ("filmstripImage"), skins) << "no image pool";

    // A skin the pools cannot resolve keeps its reference but no image; empty is the default.
    s->changeProperty ("filmstripImage", "{PROJECT_FOLDER}missing.png");
    // The reference is kept even though no image was found, so it is not lost from the component's
    // properties. Clearing it reads back as the name of the default choice, not as an empty
    // string.
    EXPECT_EQ (s->getPropertyValue ("filmstripImage").toString(), "{PROJECT_FOLDER}missing.png");
    EXPECT_FALSE (s->getImage().isValid());
    s->changeProperty ("filmstripImage", "");
    EXPECT_EQ (s->getPropertyValue ("filmstripImage").toString(), "Use default skin");
}

TEST_F (Controls, AWrongKindOfArgumentChangesNothingAndGivesTheFallback)
{
    // Each line runs in onInit; the probe shows what the call gave.
    ASSERT_TRUE (compileInit ("const s = Content.addKnob(\"S\");\n"
                              "const l = Content.addLabel(\"L\");\n"
                              "const c = Content.addComboBox(\"C\");\n"
                              "probe(\"min \" + s.getMinValue());\n"
                              "probe(\"max \" + s.getMaxValue());\n"
                              "probe(\"contains \" + s.contains(\"a\"));\n"
                              "s.setMode([1]);\n"
                              "probe(\"mode \" + s.get(\"mode\"));\n"
                              "s.setMinValue(\"x\");\n"
                              "probe(\"normalised \" + s.getValueNormalized());\n"
                              "probe(\"comp \" + typeof Content.getComponent([\"S\"]));\n"
                              "probe(\"all \" + typeof Content.getAllComponents());\n"
                              "probe(\"set \" + Content.setPropertiesFromJSON(\"S\", 5));\n"
                              "probe(\"x \" + s.get(\"x\"));\n")
                     .wasOk());

    // One entry for each probe, in order. false appears as 0 in the joined text, "void" is what
    // typeof gives for an undefined value, and "set " ends after the blank because that call
    // returns nothing printable.
    const juce::StringArray expected { "min 0", "max 1", "contains 0", "mode Linear", "normalised 0", "comp void", "all void", "set ", "x 0" };
    EXPECT_EQ (script.getProbes().joinIntoString ("|"), expected.joinIntoString ("|"));

    auto* s = dynamic_cast<Slider*> (component ("S"));
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getModeIndex(), Slider::Linear);
    EXPECT_EQ (s->getStyleId(), Slider::knobStyle);
}

// Both directions have to cope with ranges that cannot be mapped and with NaN: reading gives a
// number from 0 to 1, and writing leaves a finite value behind.
TEST_F (Controls, TheNormalisedValueIsAlwaysANumberInsideTheUnitRange)
{
    ASSERT_TRUE (compileInit ("const s = Content.addKnob(\"S\");\n").wasOk());
    auto* s = dynamic_cast<Slider*> (component ("S"));
    ASSERT_NE (s, nullptr);

    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();

    struct Row
    {
        double lo, hi, middle, value, normalised;
    };

    // Ranges whose width is no number a double holds, and values that are none.
    for (const auto& r : { Row { -inf, inf, 0.0, 0.5, 0.3 }, Row { -1e308, 1e308, 0.0, 0.5, 0.3 }, Row { 0.0, 1.0, 0.25, nan, 0.3 }, Row { 0.0, 1.0, 0.25, 0.5, nan } })
    {
        s->setRange (r.lo, r.hi, 0.01);
        s->setMidPoint (r.middle);
        s->setValue (r.value);

        const auto normalised = s->getValueNormalized();
        // Both comparisons are false for NaN, so this one condition rejects NaN as well as numbers
        // outside the range.
        EXPECT_TRUE (normalised >= 0.0 && normalised <= 1.0) << r.lo << " " << r.hi << " " << r.value << ": " << normalised;

        // Puts a finite value back first, so that a value which is not finite afterwards can only
        // come from setValueNormalized().
        s->setValue (0.5);
        s->setValueNormalized (r.normalised);
        EXPECT_TRUE (std::isfinite ((double) s->getValue())) << r.lo << " " << r.hi << " " << r.normalised;
    }
}

TEST_F (Controls, HostParameterFlagsShowAfterALinkIsClearedAndARecordsModeComesFirst)
{
    // Looks in the list of properties that a component reports for itself, where hidden ones are
    // missing.
    auto listsPluginFlag = [] (const ScriptingApi::Content::ScriptComponent& c) {
        return c.getAllProperties().getArray()->contains ("isPluginParameter");
    };

    content().setAllowGuiCreation (true);
    auto* target = content().addComponent<Slider> ("Target", 0, 0);
    auto* s = content().addComponent<Slider> ("S", 0, 0);
    EXPECT_FALSE (listsPluginFlag (*s));
    EXPECT_FALSE (s->isConnected()) << "no host parameter yet";

    // Setting and clearing a link is enough to make the flag visible, although the slider ends up
    // unlinked as it began.
    s->changeProperty ("linkedTo", "Target");
    s->changeProperty ("linkedTo", "");
    EXPECT_TRUE (listsPluginFlag (*s));

    // A link to a name that is not there, cleared again, shows it too.
    auto* other = content().addComponent<Slider> ("Other", 0, 0);
    other->changeProperty ("linkedTo", "Nobody");
    other->changeProperty ("linkedTo", "");
    EXPECT_TRUE (listsPluginFlag (*other));
    juce::ignoreUnused (target);

    // The record's mode first: its Linear bounds are not replaced by the Frequency defaults.
    juce::ValueTree record ("Component");
    record.setProperty ("type", "ScriptSlider", nullptr).setProperty ("id", "Restored", nullptr);
    record.setProperty ("mode", "Frequency", nullptr).setProperty ("min", 0.0, nullptr).setProperty ("max", 1.0, nullptr).setProperty ("stepSize", 0.01, nullptr);
    // The record must be in the content before the slider is constructed below: the constructor
    // takes its saved state from the record with the same id.
    content().getContentProperties().appendChild (record, nullptr);

    // Built directly and not through addComponent(), so this pointer holds the reference that
    // keeps the slider alive during the checks.
    const juce::ReferenceCountedObjectPtr<Slider> restored (new Slider (&script, "Restored", 0, 0));
    EXPECT_EQ (restored->getModeIndex(), (int) Slider::Frequency);
    // The record's 0, 1 and 0.01 have to win over the 20, 20000 and 1 that Frequency brings. They
    // equal an untouched slider's bounds, so applying the mode after them would take them for old
    // defaults and replace them.
    EXPECT_EQ (prop (*restored, "min"), 0.0);
    EXPECT_EQ (prop (*restored, "max"), 1.0);
    EXPECT_EQ (prop (*restored, "stepSize"), 0.01);

    auto* label = content().addComponent<ScriptingApi::Content::ScriptLabel> ("L", 0, 0);
    label->setValue ("Words");
    // The number is ignored, so the label keeps the text from the call before.
    label->setValue (5);
    EXPECT_EQ (label->getValue().toString(), "Words");
    content().finishInitialisation();
}
