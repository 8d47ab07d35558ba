// Tile layouts as JSON text (editor state and presets): the text becomes a tile with its panel, is
// written back and read again; the second write must equal the first, so a layout survives.
#include "FuzzSupport.h"
#include "tools/SafeJson.h"
#include "tools/Utf8Text.h"
#include "ui/tiles/FloatingTile.h"

#include <cstdlib>

using namespace velmora;
using namespace tovel;

namespace
{
// Each layout is a raw string, so the \n in "a\nb" stays a backslash and a letter for the JSON
// parser to decode, while the line breaks between tokens are plain JSON whitespace. Colours appear
// as bare hex, with 0x or # in front, and as a number above the signed 32-bit range.
std::vector<juce::MemoryBlock> makeSeeds()
{
    const char* layouts[] = {
        R"({"Type": "Spacer", "ColourData": {"bgColour": "ff112233", "textColour": "0x33000000"}, "LayoutData": {"ID": "gap", "Size": 20.0, "Folded": 1}})",
        R"({"Type": "PresetBrowser", "Title": "Presets", "StyleData": {"A": [1, 2]}, "Font": "Oxygen", "FontSize": 18.5, "NumColumns": 2})",
        R"({"Type": "InterfacePanel", "LayoutData": {"MinSize": 40, "ForceFoldButton": 1, "Visible": false}})",
        R"({"Type": "GlobalConnector", "ProcessorId": "Sampler1", "Index": 0})",
        R"({"Type": "", "ColourData": {"itemColour1": 4281808695, "itemColour2": "#80000000"}})",
        R"({"Type": "HorizontalTile", "Dynamic": false, "Content": [{"Type": "VisibilityToggleBar", "IconIds": ["n", "n"]},
            {"Type": "Note", "Text": "a\nb", "LayoutData": {"ID": "n", "Size": 40.0}}, {"Type": "Spacer", "LayoutData": {"Size": 0}}]})",
        R"({"Type": "Tabs", "CurrentTab": 1, "Content": [{"Type": "VerticalTile", "Content": [{"Type": "Empty"}, {"Type": "Note"}]},
            {"Type": "PopupButton", "ButtonText": "Go", "Width": 200, "Height": 100, "PopoutData": {"Type": "Tabs", "Content": [{"Type": "Note"}]}}]})",
        R"({"Type": "VerticalTile", "Content": [{"Type": "SampleMapBrowser", "SamplerId": "S1", "SampleList": ["a", 2]}, {"Type": "ImagePool"},
            {"Type": "AudioFilePool"}, {"Type": "SampleMapPool"}, {"Type": "MidiFilePool"}, {"Type": "ExpansionEditBar"}, {"Type": "RLottieDevPanel"}]})",
    };

    std::vector<juce::MemoryBlock> seeds;

    for (const auto* layout : layouts)
        seeds.emplace_back (layout, std::strlen (layout));

    return seeds;
}

// Builds a new tile from the data and returns its panel as JSON on one line. The tile is destroyed
// on return, so a second call starts from its argument and not from the first tile.
juce::String writeTile (const juce::var& data)
{
    FloatingTile tile (nullptr, nullptr, data);
    // Both writes use the same size, so a difference between them cannot come from the tile's
    // bounds.
    tile.setSize (200, 100);
    return juce::JSON::toString (tile.getCurrentFloatingPanel()->toDynamicObject(), true);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String text;

    // Bytes that do not convert to text, and below text that does not parse, are passed over:
    // rejecting input is not a finding.
    if (! Utf8Text::toString (reinterpret_cast<const char*> (data), size, text))
        return 0;

    juce::var parsed;

    if (SafeJson::parse (text, parsed).failed())
        return 0;

    // The input itself is never compared, since it may spell the same layout differently; the
    // first write is the reference for the second.
    const auto written = writeTile (parsed);
    juce::var reread;

    // Written text that the parser refuses counts as a failure too. The order matters: the second
    // tile is built only once the reread value has been parsed. The abort is what makes the fuzzer
    // keep the input as a crash.
    if (SafeJson::parse (written, reread).failed() || writeTile (reread) != written)
        std::abort();

    return 0;
}
