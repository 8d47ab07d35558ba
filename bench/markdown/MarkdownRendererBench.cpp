// A laid-out 10 KB documentation page (headlines, paragraphs with links and code runs, lists,
// comments, a table) laid out again and drawn by the renderer (µs per page), beside
// juce::TextLayout laying out and drawing the same attributed strings at the same width.

#include "markdown/MarkdownElements.h"
#include "markdown/MarkdownRenderer.h"

#include <benchmark/benchmark.h>

namespace
{
// Times layout and drawing of one generated page in two ways: through the renderer, and through
// juce::TextLayout fed with the strings that textsOf collects from the parsed elements. Both sides
// start from makePage and draw into an in-memory image at this width. Parsing and image creation
// stay outside the timed loops, so only layout, drawing and the graphics context are measured.
constexpr float pageWidth = 800.0f;

juce::String makePage()
{
    const juce::String section = "## Streaming samples\n"
                                 "The engine plays **samples** from *sample maps*; each voice streams from disk while the `Sampler` "
                                 "keeps a preload buffer. See [the sampler](/modules/sampler#streaming) for the settings that matter.  \n"
                                 "A second line of the same paragraph runs on with plain words to wrap at the page width.\n\n"
                                 "- a bullet item with `code`\n- another item with a [link](/a)\n"
                                 "1. first numbered item\n2. second numbered item\n"
                                 "> A comment line with a hint about the preload size.\n\n";
    const juce::String table = "| Name | Value |\n|---|:120|\n| gain | `0.5` |\n| pan | centre |\n\n";
    juce::String page = "# Getting started\n";
    // Whole copies are appended until the limit is reached, so the page ends slightly above it: 18
    // bytes of headline plus 20 copies of 535 bytes give 10718. The page_bytes counter reports the
    // real size.
    while (page.getNumBytesAsUTF8() < 10 * 1024)
        page << section << table;
    return page;
}

juce::Array<juce::AttributedString> textsOf (const tovel::MarkdownParser& parser)
{
    // Holds copies in document order, a table's header cells before its rows. Element types not
    // tested for below are skipped, so a new kind of element in makePage needs a branch here, or
    // the reference does less work than the renderer.
    juce::Array<juce::AttributedString> texts;

    for (auto* e : parser.getElements())
    {
        if (auto* t = dynamic_cast<tovel::TextBlock*> (e))
            texts.add (t->content);
        else if (auto* h = dynamic_cast<tovel::Headline*> (e))
            texts.add (h->content);
        else if (auto* c = dynamic_cast<tovel::Comment*> (e))
            texts.add (c->content);
        else if (auto* l = dynamic_cast<tovel::BulletPointList*> (e))
            for (auto& r : l->rows)
                texts.add (r.content);
        else if (auto* tb = dynamic_cast<tovel::MarkdownTable*> (e))
        {
            for (auto& c2 : tb->headerRow.cells)
                texts.add (c2.content);
            for (auto& r : tb->rows)
                for (auto& c2 : r.cells)
                    texts.add (c2.content);
        }
    }

    return texts;
}

void rendererLayoutAndDraw (benchmark::State& state)
{
    // Held until the function returns, so acquiring the fonts is not part of the timed loop.
    const auto fonts = tovel::SharedFontSet::acquire();
    tovel::MarkdownRenderer renderer (makePage());
    renderer.parse();
    const float height = renderer.getHeightForWidth (pageWidth);
    // The cast drops the fraction and the extra row restores it: a height of 1234.6 gives 1235
    // rows, enough for the last partly covered one.
    juce::Image canvas (juce::Image::ARGB, (int) pageWidth, (int) height + 1, true);

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        // Measured inside the loop so that each pass pays for layout. The height from before the
        // loop still fits the draw area, as text and width don't change.
        benchmark::DoNotOptimize (renderer.getHeightForWidth (pageWidth, true));
        renderer.draw (g, { 0.0f, 0.0f, pageWidth, height });
    }

    state.counters["page_bytes"] = (double) makePage().getNumBytesAsUTF8();
}

void textLayoutAndDraw (benchmark::State& state)
{
    const auto fonts = tovel::SharedFontSet::acquire();
    tovel::MarkdownParser parser (makePage());
    parser.parse();
    const auto texts = textsOf (parser);
    juce::Image canvas (juce::Image::ARGB, (int) pageWidth, 4096, true);

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        float y = 0.0f;

        // Each string gets a new layout at the full page width, table cells included, and is
        // placed directly below the one before.
        for (auto& t : texts)
        {
            juce::TextLayout layout;
            layout.createLayout (t, pageWidth);
            layout.draw (g, { 0.0f, y, pageWidth, layout.getHeight() });
            // Wraps the position so that each string starts inside the 4096-pixel canvas: 3990 +
            // 30 = 4020 becomes 20. Without it, strings past the bottom edge would be clipped and
            // cost almost nothing to draw.
            y = std::fmod (y + layout.getHeight(), 4000.0f);
        }
    }

    state.counters["strings"] = (double) texts.size();
}
} // namespace

BENCHMARK (rendererLayoutAndDraw)->Unit (benchmark::kMicrosecond);
BENCHMARK (textLayoutAndDraw)->Unit (benchmark::kMicrosecond);
