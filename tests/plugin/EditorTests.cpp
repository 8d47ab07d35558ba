// The plug-in editor on a real processor: size and scale, timer suspension, sample states,
// overlay messages, the loading overlay and the sample-folder choice.

#include "PluginTestHelpers.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/DesktopWindows.h"
#include "support/FileSizeLimit.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/sampler/SampleMapBuilder.h"
#include "ui/frontend/DeactiveOverlay.h"
#include "ui/frontend/DebugLoggerComponent.h"
#include "ui/frontend/FrontendProcessorEditor.h"
#include "ui/frontend/SampleDataImporterWindow.h"

#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Adds to the plug-in fixture a fake display, an interface of a chosen size and the opening of the
// real editor class. The display source is static state shared by the whole process, so the
// destructor puts the main display back; without it, one test's fake screen would reach the next
// test.
struct EditorFixture : public PluginFixture
{
    ~EditorFixture() override { EditorDisplayInfo::source() = &EditorDisplayInfo::getMainDisplay; }

    void setDisplay (double scale, int userAreaHeight)
    {
        EditorDisplayInfo::source() = [=] { return EditorDisplayInfo { scale, userAreaHeight }; };
    }

    void setInterfaceSize (int w, int h)
    {
        // The script processor joins the master chain's MIDI chain and is marked as front before
        // its content gets a size. From then on findInterfaceScriptProcessor() finds it, which the
        // size test relies on.
        auto* jmp = new JavascriptMidiProcessor (processor.get(), "Interface");
        processor->getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (jmp, nullptr);
        jmp->setFront (true);
        jmp->getScriptingContent()->makeFrontInterface (w, h);
    }

    void addSampler()
    {
        // The sampler gets no sample map. Its presence in the master chain is enough for an editor
        // opened afterwards to raise its sample states.
        processor->getMainSynthChain()->getHandler()->add (new ModulatorSampler (processor.get(), "Sampler", 4), nullptr);
    }

    std::unique_ptr<FrontendProcessorEditor> open()
    {
        // The caller owns the editor, so closing it is a matter of resetting the pointer or
        // leaving the scope, and tests use both to time the close.
        return std::unique_ptr<FrontendProcessorEditor> (dynamic_cast<FrontendProcessorEditor*> (processor->createEditor()));
    }

    bool uiSuspended() { return processor->getGlobalUIUpdater()->isSuspended(); }
};
} // namespace

TEST_F (EditorFixture, SizeFollowsTheInterfaceTheDisplayAndTheStoredScale)
{
    struct Case
    {
        int interfaceHeight;
        double displayScale;
        int userArea;
        double stored;
        int w, h;
        float factor;
    };

    // A user area of 0 sets no limit, so the first two rows keep the stored scale. In the third,
    // 1100 × 1.5 = 1650 does not fit into 1080 and the factor drops to 0.85: 600 × 0.85 = 510 and
    // 1100 × 0.85 = 935. The fourth has the same area at display scale 2, and there 1.5 stands.
    const Case cases[] = {
        { 400, 1.0, 0, 1.0, 600, 400, 1.0f },
        { 400, 1.0, 0, 1.5, 900, 600, 1.5f },
        { 1100, 1.0, 1080, 1.5, 510, 935, 0.85f },
        { 1100, 2.0, 1080, 1.5, 900, 1650, 1.5f },
    };

    setInterfaceSize (600, 400);
    auto* content = dynamic_cast<JavascriptMidiProcessor*> (processor->findInterfaceScriptProcessor())->getScriptingContent();

    for (const auto& c : cases)
    {
        // Height, display and stored scale must all be in place before open(), because the size is
        // checked on the fresh editor with no further call.
        content->makeFrontInterface (600, c.interfaceHeight);
        setDisplay (c.displayScale, c.userArea);
        processor->setGlobalScaleFactor (c.stored);

        auto editor = open();
        SCOPED_TRACE (c.interfaceHeight * 10 + c.stored);
        EXPECT_EQ (editor->getWidth(), c.w);
        EXPECT_EQ (editor->getHeight(), c.h);
        EXPECT_FLOAT_EQ (editor->getScaleFactor(), c.factor);
        EXPECT_EQ (editor->getHolder().getTransform().isIdentity(), c.factor == 1.0f);
        // The bar is laid out in unscaled interface units. In the 0.85 row it is still 600 wide
        // and starts at 1100 - 90 = 1010, although the editor itself is only 510 by 935.
        EXPECT_EQ (editor->getLoggerBar()->getBounds(), juce::Rectangle<int> (0, c.interfaceHeight - 90, 600, 90));

        // Going down to 0.2 and back shows that a factor applies to the interface's size and not
        // to the editor's current one. Multiplied onto the current width, the second row would end
        // at 900 × 0.2 × 1.5 = 270 instead of 900.
        editor->applyScaleFactor (0.2f);
        editor->applyScaleFactor (c.factor);
        EXPECT_EQ (editor->getWidth(), c.w);
        EXPECT_FLOAT_EQ (editor->getScaleFactor(), c.factor);
    }
}

TEST_F (EditorFixture, UnusableScaleFactorsLeaveTheEditorAtAUsableSize)
{
    setInterfaceSize (600, 400);
    setDisplay (1.0, 0);

    // Each value breaks the size in its own way: NaN fails every comparison, so a plain range
    // check can miss it, 600 × 1e9 is more than an int holds, and -3 and 0 leave no area.
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e9, -3.0, 0.0 };

    for (const double f : bad)
    {
        SCOPED_TRACE (f);
        processor->setGlobalScaleFactor (f);
        auto editor = open();
        EXPECT_FLOAT_EQ (editor->getScaleFactor(), 1.0f);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));

        // The second way in: the stored factor is read when the editor opens, this one reaches an
        // editor already open. Both must fall back to 1.
        editor->applyScaleFactor ((float) f);
        EXPECT_FLOAT_EQ (editor->getScaleFactor(), 1.0f);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
        EXPECT_EQ (editor->getHolder().getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
    }
}

TEST_F (EditorFixture, TheLastEditorClosingSuspendsTheUiTimersAndANewOneResumesThem)
{
    auto first = open();
    auto second = open();
    EXPECT_EQ (processor->getNumActiveEditors(), 2);

    first.reset();
    // One editor is still open. Pumping for a while gives a wrongly scheduled suspension the time
    // to show itself.
    pumpFor (700);
    EXPECT_FALSE (uiSuspended());

    second.reset();
    // Suspension is delayed: right after the last close the timers still run, and the flag changes
    // only while messages are pumped.
    EXPECT_FALSE (uiSuspended());
    EXPECT_TRUE (pumpUntil ([this] { return uiSuspended(); }, 2000));

    auto third = open();
    // Resuming has no such delay, so nothing is pumped before this check.
    EXPECT_FALSE (uiSuspended());
}

TEST_F (EditorFixture, SampleStatesAreSetOnlyWithASampler)
{
    // Samples stay unavailable for the whole test, which leaves the sampler as the only difference
    // between the two editors.
    processor->getFrontendHandler()->setSamplesAvailable (false);

    {
        auto editor = open();
        EXPECT_FALSE (editor->getDeactiveOverlay()->isVisible());
        EXPECT_FALSE (editor->getDeactiveOverlay()->hasAnyState());
    }

    addSampler();
    auto editor = open();
    EXPECT_TRUE (editor->getDeactiveOverlay()->check (DeactiveOverlay::SamplesNotInstalled));
    EXPECT_TRUE (editor->getDeactiveOverlay()->check (DeactiveOverlay::SampleFolderMissing));
}

TEST_F (EditorFixture, MessagesPostedBeforeAnyEditorOpensAreShown)
{
    // An unseen error is shown by the next editor, and only until one has shown it.
    processor->postOverlayMessage (11, "bad buffer size");
    {
        auto editor = open();
        EXPECT_TRUE (editor->getDeactiveOverlay()->check (DeactiveOverlay::ErrorNotice));
        EXPECT_EQ (editor->getDeactiveOverlay()->getDescriptionLabel().getText(), "bad buffer size");
        dispatchPendingMessages();
    }
    // The temporary editor lives until the end of this statement, so it is closed again before the
    // next message is posted.
    EXPECT_FALSE (open()->getDeactiveOverlay()->hasAnyState());

    // The critical one always; later messages do not replace it.
    processor->postOverlayMessage (8, "The file pool.dat can't be found.");
    processor->postOverlayMessage (11, "later");
    dispatchPendingMessages();

    for (int i = 0; i < 2; ++i)
    {
        auto editor = open();
        EXPECT_TRUE (editor->getDeactiveOverlay()->check (DeactiveOverlay::FatalError));
        EXPECT_EQ (editor->getDeactiveOverlay()->getDescriptionLabel().getText(), "The file pool.dat can't be found.");
        EXPECT_FALSE (editor->getDeactiveOverlay()->getIgnoreButton().isVisible());
    }
}

TEST_F (EditorFixture, MessagesFromAnyThreadReachTheOverlayAndUnknownCodesAreIgnored)
{
    auto editor = open();
    auto& overlay = *editor->getDeactiveOverlay();

    // Code 3 has no overlay state, so it must raise none, not even an empty notice.
    processor->postOverlayMessage (3, "unknown");
    dispatchPendingMessages();
    EXPECT_FALSE (overlay.hasAnyState());

    std::thread poster ([this] { processor->postOverlayMessage (11, "x"); });
    poster.join();
    // The join only proves that the message was posted. The overlay changes on the message thread,
    // hence the pumping.
    EXPECT_TRUE (pumpUntil ([&] { return overlay.check (DeactiveOverlay::ErrorNotice); }));
    EXPECT_EQ (overlay.getDescriptionLabel().getText(), "x");

    // The notice "x" is still up here. Code 8 takes over its text, while the code 11 that follows
    // must not.
    processor->postOverlayMessage (8, "fatal");
    processor->postOverlayMessage (11, "later");
    dispatchPendingMessages();
    EXPECT_EQ (overlay.getDescriptionLabel().getText(), "fatal");
}

TEST_F (EditorFixture, TheLoadingOverlayCentresATaskDialogAboveItsBar)
{
    auto editor = open();
    auto* loading = editor->getLoadingOverlay();
    EXPECT_FALSE (loading->isVisible());
    // The processor keeps a plain pointer to the open editor's overlay. It has to be null again
    // once the editor is gone, as checked at the end.
    EXPECT_EQ (processor->getOverlay(), loading);
    bool self = false, children = false;
    loading->getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self && children);

    juce::Component dialog;
    // The size must be set before setDialog(), which works out the position from it.
    dialog.setSize (300, 200);
    loading->setDialog (&dialog);
    EXPECT_TRUE (loading->isVisible());
    // Centred in 600 × 400: (600 - 300) / 2 = 150 and (400 - 200) / 2 = 100. The dialog ends at y
    // = 300, and the bar follows 20 below it with the same left edge and width.
    EXPECT_EQ (dialog.getPosition(), juce::Point<int> (150, 100));
    EXPECT_EQ (loading->getProgressBar().getBounds(), juce::Rectangle<int> (150, 320, 300, 24));

    // The dialog lives on this test's stack and the overlay only borrows it, so it is taken out
    // before it goes out of scope.
    loading->setDialog (nullptr);
    EXPECT_FALSE (loading->isVisible());
    editor.reset();
    EXPECT_EQ (processor->getOverlay(), nullptr);
}

// The blocks share one overlay and one link file, and each builds on the state the previous one
// left, so their order matters. Every click is answered by a scripted user whose replies are used
// up in the order given.
TEST_F (EditorFixture, ChoosingTheSampleFolderAsksFirstAndWritesTheLink)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    addSampler();
    auto editor = open();
    auto& overlay = *editor->getDeactiveOverlay();
    auto& choose = overlay.getChooseFolderButton();
    const auto linkFile = FrontendHandler::getSampleLinkFile();
    ASSERT_TRUE (overlay.check (DeactiveOverlay::SamplesNotInstalled));

    {
        // Not installed yet: Cancel opens the installer instead.
        ScriptedUserInteraction user;
        // The installer asks for its archive and folder as it opens.
        user.thenCancel().thenChoose (juce::File()).thenChoose (juce::File());
        overlay.buttonClicked (&choose);
        // At least one, not exactly one, since the installer adds its own requests as it opens.
        ASSERT_GE (user.requests.size(), 1u);
        EXPECT_EQ (user.requests[0].title, "Have you installed the samples yet");
        auto* installer = dynamic_cast<SampleDataImporterWindow*> (editor->getModalComponent());
        ASSERT_NE (installer, nullptr);

        // A finished install clears the not-installed state.
        ASSERT_TRUE (installer->getImporter().setOverlayState);
        // Calls the importer's callback by hand in place of a real installation. The state is then
        // raised again because the next block starts from "not installed".
        installer->getImporter().setOverlayState (DeactiveOverlay::SamplesNotInstalled, false);
        EXPECT_FALSE (overlay.check (DeactiveOverlay::SamplesNotInstalled));
        overlay.setState (DeactiveOverlay::SamplesNotInstalled, true);
        editor->clearModalComponent();
    }
    {
        // A dismissed chooser writes nothing.
        ScriptedUserInteraction user;
        user.thenOk().thenChoose (juce::File());
        overlay.buttonClicked (&choose);
        EXPECT_FALSE (linkFile.existsAsFile());
        EXPECT_TRUE (overlay.check (DeactiveOverlay::SamplesNotInstalled));
    }
    {
        // A path that is no folder.
        const auto notAFolder = home.getHome().getChildFile ("plain.txt");
        ASSERT_TRUE (notAFolder.replaceWithText ("x"));
        ScriptedUserInteraction user;
        user.thenOk().thenChoose (notAFolder);
        overlay.buttonClicked (&choose);
        EXPECT_TRUE (overlay.check (DeactiveOverlay::SampleFolderMissing));
        // Lowered again so that the next block sees the state only if its own click raises it.
        overlay.setState (DeactiveOverlay::SampleFolderMissing, false);
    }
    const auto folder = home.getHome().getChildFile ("Samples");
    ASSERT_TRUE (folder.createDirectory());
    {
        // A map whose monolith is not in the chosen folder.
        const auto mapFile = home.getHome().getChildFile ("Loose.xml");
        // A monolith map named Loose with a single empty sample entry. Once it is in the pool, the
        // folder check looks for Loose.ch1 in the chosen folder.
        ASSERT_TRUE (makeSampleMap ("Loose", SampleMapSaveMode::monolith, { juce::ValueTree ("sample") }).createXml()->writeTo (mapFile));
        auto* mapPool = processor->getFrontendHandler()->getPoolCollection()->getSampleMapPool();
        ASSERT_TRUE (mapPool->loadFromReference (PoolHelpers::Reference (processor.get(), mapFile.getFullPathName(), FileHandlerBase::SampleMaps), LoadStrong).isValid());

        ScriptedUserInteraction user;
        user.thenOk().thenChoose (folder);
        overlay.buttonClicked (&choose);
        // The link is written although the check fails; only the overlay states show that samples
        // are missing.
        EXPECT_EQ (linkFile.loadFileAsString(), folder.getFullPathName());
        EXPECT_TRUE (overlay.check (DeactiveOverlay::SamplesNotInstalled));
        EXPECT_TRUE (overlay.check (DeactiveOverlay::SampleFolderMissing));
        // Just the question and the chooser: no notice of a changed folder while a monolith is
        // missing.
        ASSERT_EQ (user.requests.size(), 2u);
        // The check's own overlay message arrives too.
        dispatchPendingMessages();
        EXPECT_TRUE (overlay.check (DeactiveOverlay::SampleFolderMissing));
        // One character is enough for the next block, as the check asks for the file's presence
        // and not for its content.
        ASSERT_TRUE (folder.getChildFile ("Loose.ch1").replaceWithText ("x"));
    }
    {
        // Now the instrument's maps are all found there.
        ScriptedUserInteraction user;
        user.thenOk().thenChoose (folder);
        overlay.buttonClicked (&choose);
        EXPECT_EQ (linkFile.loadFileAsString(), folder.getFullPathName());
        juce::StringArray titles;
        for (const auto& r : user.requests)
            titles.add (r.title);
        ASSERT_EQ (user.requests.size(), 3u) << titles.joinIntoString ("|");
        EXPECT_EQ (user.requests[1].title, "Select Sample Location");
        EXPECT_EQ (user.requests[2].title, "Sample Folder changed");
        EXPECT_FALSE (overlay.hasAnyState());
        // The states are cleared at once, but the overlay becomes invisible only after some
        // pumping.
        EXPECT_TRUE (pumpUntil ([&] { return ! overlay.isVisible(); }, 1000));
    }
    {
        // A full disk while the link is written keeps the old link and reports no relocation.
        const auto other = home.getHome().getChildFile (juce::String (juce::CharPointer_UTF8 ("Other S\xc3\xa4mples folder")));
        ASSERT_TRUE (other.createDirectory());
        // The monolith is present here, so the failed write is the only thing that can go wrong.
        ASSERT_TRUE (other.getChildFile ("Loose.ch1").replaceWithText ("x"));

        ScriptedUserInteraction user;
        // No thenOk() this time: the samples now count as installed, so the first question is not
        // asked and the chooser comes straight away.
        user.thenChoose (other);
        {
            // The folder's path is longer than the limit lets a file grow, so the link cannot be
            // written in full. The limit covers the click alone, after the test's own files exist.
            const velmora::test::ScopedFileSizeLimit limit (8);
            overlay.buttonClicked (&choose);
        }

        EXPECT_EQ (linkFile.loadFileAsString(), folder.getFullPathName());
        for (const auto& r : user.requests)
            EXPECT_NE (r.title, "Sample Folder changed");
        EXPECT_TRUE (overlay.check (DeactiveOverlay::SampleFolderMissing));
    }
}
