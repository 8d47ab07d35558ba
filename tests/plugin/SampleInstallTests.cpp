/*
 * Packs test audio into a sample archive inside a temporary home, installs it through the
 * installer window or, without a desktop, the bare importer, and checks the outcome on disk, on
 * screen and in sound. The scripted user answers file choices in queued order, archive before
 * folder, so the choices are queued before the window or importer is made. It also records the
 * requests it gets, and the title of the last one tells how an install ended. The window deletes
 * itself when it closes, so tests hold it through a SafePointer and pump messages until that turns
 * null.
 */
#include "DemoSamples.h"

#include "plugin/FrontendProcessor.h"
#include "plugin/PluginFactory.h"
#include "resources/SampleDataImporter.h"
#include "support/DesktopWindows.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "support/sampler/ArchiveWriter.h"
#include "ui/frontend/SampleDataImporterWindow.h"
#include "ui/widgets/ModalBaseWindow.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
/** The demo piano's monolith as 16-bit audio: a short tone at the start of every take. */
std::vector<std::vector<int16_t>> demoPianoAudio()
{
    auto xml = juce::parseXML (instrumentSourceFolder().getChildFile ("SampleMaps/DemoPiano.xml"));
    std::vector<int16_t> audio;

    // A map that is absent or does not parse gives one empty channel instead of a null dereference
    // in the loop below.
    if (xml == nullptr)
        return { audio };

    for (auto* s : xml->getChildWithTagNameIterator ("sample"))
    {
        const auto offset = (size_t) s->getIntAttribute ("MonolithOffset");
        const auto length = (size_t) s->getIntAttribute ("MonolithLength");
        // The buffer only grows, so the order of samples in the map does not matter: takes at 0
        // (length 10000) and 10000 (length 5000) give 15000 frames. New frames are zero, which
        // leaves silence behind a tone shorter than its take.
        audio.resize (juce::jmax (audio.size(), offset + length), 0);

        // A step of 0.06 radians per frame is about 421 Hz at 44.1 kHz, and 12000 is about 0.37 of
        // full scale. The cap of 8192 frames is still twice what the playback test renders, and
        // shorter takes stop at their own length so they cannot write into the next one.
        for (size_t i = 0; i < juce::jmin (length, (size_t) 8192); ++i)
            audio[offset + i] = (int16_t) (12000.0 * std::sin (0.06 * (double) i));
    }

    return { audio };
}

/** The editor the installer's window shows in. */
struct TestEditor : public juce::Component,
                    public ModalBaseWindow
{
    TestEditor() { setSize (900, 700); }
};
} // namespace

TEST (SampleInstall, AnInstalledArchiveIsWhereTheDemoSamplerPlaysFrom)
{
    ScopedTemporaryHome home;
    const auto archive = home.getHome().getChildFile ("Downloads/Velmora Resources 1.0.0.tr1");
    const auto folder = home.getHome().getChildFile ("Sounds/Velmora");
    ASSERT_TRUE (archive.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.createDirectory());

    ArchiveWriter writer;
    writer.metadata().record ("DemoPiano.ch1", "2020-01-01T00:00:00", ArchiveWriter::encodeFlac (demoPianoAudio())).end();
    ASSERT_TRUE (writer.write (archive));

    {
        // The controller and the user live only in this block. The processor made afterwards
        // shares no objects with the install and has to find the samples through what was left on
        // disk.
        TestMainController mc;
        ScriptedUserInteraction user;
        user.thenChoose (archive).thenChoose (folder);

        if (canOpenDesktopWindows())
        {
            // The user presses OK in the installer's window, which closes itself when done.
            TestEditor editor;
            // The window is gone once the wait below succeeds, so a raw pointer would dangle; the
            // SafePointer becomes null instead.
            juce::Component::SafePointer<SampleDataImporterWindow> window (new SampleDataImporterWindow (&mc));
            window->setModalBaseWindowComponent (&editor);
            ASSERT_TRUE (window->isQuasiModal);
            window->triggerButtonClick ("OK");
            // Waiting has to pump: the worker reports under the message manager's lock, which it
            // cannot get while this thread sleeps without dispatching.
            ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; }, 60000));
        }
        else
        {
            SampleDataImporter importer (&mc);
            ASSERT_TRUE (importer.start());
            ASSERT_TRUE (pumpUntil ([&] { return importer.isFinished(); }, 60000));
        }

        // Both branches end in the same message, so one check covers the window and the bare
        // importer. On failure the message text is printed as the reason.
        ASSERT_EQ (user.requests.back().title, "Samples imported") << user.requests.back().message;
    }

    EXPECT_EQ (FrontendHandler::getSampleFolderFromLinkFile(), folder);

    // The cast gives null for any other processor type, which the assertion catches before the
    // pointer is used.
    std::unique_ptr<FrontendProcessor> fp (dynamic_cast<FrontendProcessor*> (createProcessorFromData (EmbeddedInstrumentData::fromLibrary())));
    ASSERT_NE (fp, nullptr);
    EXPECT_TRUE (fp->getFrontendHandler()->areSamplesLoadedCorrectly());

    fp->prepareToPlay (44100.0, 512);
    juce::AudioSampleBuffer out (2, 512);
    float peak = 0.0f;

    // Eight blocks of 512 make 4096 frames, about 93 ms. The note starts in the first block only
    // and keeps sounding through the rest; taking the highest peak means a quiet attack in the
    // first block does no harm.
    for (int block = 0; block < 8; ++block)
    {
        juce::MidiBuffer midi;

        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

        // The buffer is reused, so without clearing it audio from the previous block could be
        // counted again.
        out.clear();
        fp->processBlock (out, midi);
        peak = juce::jmax (peak, out.getMagnitude (0, 0, 512));
    }

    EXPECT_GT (peak, 0.01f) << "the note plays from the installed monolith";
}

// The archive path is chosen but no file is ever written there, which is what makes the check on
// OK refuse to start. The two fields must still show the chosen paths.
TEST (SampleInstall, TheInstallerWindowHasItsControlsInOrderAndChecksBeforeItStarts)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    ScopedTemporaryHome home;
    const auto archive = home.getHome().getChildFile ("Downloads/Velmora Resources 1.0.0.tr1");
    const auto folder = home.getHome().getChildFile ("Sounds/Velmora");
    ASSERT_TRUE (folder.createDirectory());

    TestMainController mc;
    ScriptedUserInteraction user;
    user.thenChoose (archive).thenChoose (folder);

    TestEditor editor;
    juce::Component::SafePointer<SampleDataImporterWindow> window (new SampleDataImporterWindow (&mc));
    window->setModalBaseWindowComponent (&editor);

    EXPECT_EQ (window->getName(), "Install Sample Archive");
    EXPECT_EQ (window->getArchiveField().getName(), "Sample Archive Location");
    EXPECT_EQ (window->getArchiveField().getCurrentFile(), archive);
    EXPECT_EQ (window->getSampleFolderField().getName(), "Sample Folder");
    EXPECT_EQ (window->getSampleFolderField().getCurrentFile(), folder);

    auto* overwrite = window->getComboBoxComponent ("overwrite");
    auto* deleteArchive = window->getComboBoxComponent ("deleteArchive");
    ASSERT_NE (overwrite, nullptr);
    ASSERT_NE (deleteArchive, nullptr);
    EXPECT_EQ (overwrite->getNumItems(), 3);
    EXPECT_EQ (overwrite->getItemText (2), "Force overwrite");
    EXPECT_EQ (deleteArchive->getItemText (0), "No");
    EXPECT_EQ (deleteArchive->getItemText (1), "Yes");
    // The preselected entry has to be "No", so that the archive is deleted only when the user asks
    // for it.
    EXPECT_EQ (deleteArchive->getSelectedItemIndex(), 0);

    std::vector<juce::ProgressBar*> bars;
    juce::Component* ok = nullptr;

    for (auto* c : window->getChildren())
    {
        if (auto* bar = dynamic_cast<juce::ProgressBar*> (c))
            bars.push_back (bar);

        if (c->getName() == "OK")
            ok = c;
    }

    // Sorting by vertical position makes the indices below independent of the order in which the
    // children were added. The size check then guards the access to bars[2].
    std::sort (bars.begin(), bars.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
    ASSERT_EQ (bars.size(), 3u) << "part, total and the dialog's own";
    ASSERT_NE (ok, nullptr);
    auto* state = window->getTextEditor ("state");
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getText(), "Please choose the Sample Archive file");

    // Width and height are packed into one number, 30024 for 300 by 24, so a single expectation
    // covers both; a failure showing 30020 would mean the height is 20.
    for (auto* bar : { bars[0], bars[1] })
        EXPECT_EQ (bar->getBounds().getWidth() * 100 + bar->getHeight(), 300 * 100 + 24);

    const std::vector<juce::Component*> inOrder { &window->getArchiveField(), &window->getSampleFolderField(), overwrite, deleteArchive, bars[0], bars[1], state, bars[2], ok };

    // The comparison is strict, so two controls on the same row fail too. The number printed is
    // that of the lower control: "control 3" means deleteArchive does not lie below overwrite.
    for (size_t i = 1; i < inOrder.size(); ++i)
        EXPECT_LT (inOrder[i - 1]->getY(), inOrder[i]->getY()) << "control " << i;

    // No archive: the check tells the user and nothing starts.
    window->triggerButtonClick ("OK");
    // Anything the click posted has to be dispatched before the result is read.
    dispatchPendingMessages();
    EXPECT_EQ (user.requests.back().title, "No Sample Archive selected");
    EXPECT_FALSE (window->isThreadRunning());

    window->triggerButtonClick ("Cancel");
    ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; }));
    // The editor must not keep pointing at a window that has deleted itself.
    EXPECT_EQ (editor.getModalComponent(), nullptr);
}

// One valid archive is built and then cut to a different length for each case: nothing, 16 bytes,
// or half. The half archive is used twice, the second time with the editor destroyed while the
// error message is up.
TEST (SampleInstall, TheInstallerWindowReportsABrokenArchiveAndLeavesNoFiles)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    ScopedTemporaryHome home;
    const auto good = home.getHome().getChildFile ("good.tr1");
    const auto archive = home.getHome().getChildFile ("Downloads/Velmora Resources 1.0.0.tr1");
    const auto folder = home.getHome().getChildFile ("Sounds/Velmora ä'\"$ (1)");
    ASSERT_TRUE (archive.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.createDirectory());

    ArchiveWriter writer;
    writer.metadata().record ("DemoPiano.ch1", "2020-01-01T00:00:00", ArchiveWriter::encodeFlac (demoPianoAudio())).end();
    ASSERT_TRUE (writer.write (good));
    juce::MemoryBlock whole;
    ASSERT_TRUE (good.loadFileAsData (whole));

    /** A user whose message window closes the editor, as a host may while it is up. */
    struct ClosingUser : public ScriptedUserInteraction
    {
        void showMessageWindow (const juce::String& title, const juce::String& message, int iconKind) override
        {
            // The base class records the request first, so it can still be checked after the
            // callback has destroyed the editor.
            ScriptedUserInteraction::showMessageWindow (title, message, iconKind);

            // Most cases set no callback, and calling an empty std::function would throw.
            if (onMessage)
                onMessage();
        }

        std::function<void()> onMessage;
    };

    const struct
    {
        const char* name;
        size_t size;
        bool closeEditorInMessage;
    } cases[] = { { "empty", 0, false }, { "header only", 16, false }, { "truncated", whole.getSize() / 2, false }, { "truncated, editor closed", whole.getSize() / 2, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The empty case deletes and creates the file because replaceWithData with zero bytes
        // removes the file instead of leaving an empty one.
        ASSERT_TRUE (c.size > 0 ? archive.replaceWithData (whole.getData(), c.size) : archive.deleteFile() && archive.create().wasOk());

        TestMainController mc;
        ClosingUser user;
        user.thenChoose (archive).thenChoose (folder);

        // Held by pointer so that the callback can destroy the editor before the window closes;
        // the window must then finish without it.
        auto editor = std::make_unique<TestEditor>();
        juce::Component::SafePointer<SampleDataImporterWindow> window (new SampleDataImporterWindow (&mc));
        window->setModalBaseWindowComponent (editor.get());

        if (c.closeEditorInMessage)
            user.onMessage = [&] { editor.reset(); };

        window->triggerButtonClick ("OK");
        ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; }, 20000));
        ASSERT_FALSE (user.requests.empty());
        EXPECT_EQ (user.requests.back().title, "Error during sample installation") << user.requests.back().message;
        // The search is recursive and includes directories, so even an empty leftover folder
        // fails.
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty()) << "nothing is left in the sample folder";
        EXPECT_TRUE (archive.existsAsFile()) << "a failed install keeps the archive";
    }
}

TEST (SampleInstall, CancelInTheInstallerWindowMidInstallClosesItAndLeavesNoPartialFile)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    ScopedTemporaryHome home;
    const auto archive = home.getHome().getChildFile ("Downloads/Velmora Resources 1.0.0.tr1");
    const auto folder = home.getHome().getChildFile ("Sounds/Velmora");
    ASSERT_TRUE (archive.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.createDirectory());

    // Noise does not compress: the extraction takes long enough to be cancelled in its middle.
    std::vector<int16_t> noise ((size_t) 1 << 21);
    uint32_t seed = 1;

    // The fixed seed gives the same archive on every run. The upper 16 bits are used because the
    // low bits of such a generator repeat quickly: the first step gives 1015568748, which shifted
    // by 16 is 15496.
    for (auto& x : noise)
        x = (int16_t) ((seed = seed * 1664525u + 1013904223u) >> 16);

    ArchiveWriter writer;
    writer.metadata().record ("DemoPiano.ch1", "2020-01-01T00:00:00", ArchiveWriter::encodeFlac ({ noise })).end();
    ASSERT_TRUE (writer.write (archive));

    TestMainController mc;
    ScriptedUserInteraction user;
    user.thenChoose (archive).thenChoose (folder);

    TestEditor editor;
    juce::Component::SafePointer<SampleDataImporterWindow> window (new SampleDataImporterWindow (&mc));
    window->setModalBaseWindowComponent (&editor);

    // The worker reports each step under the message manager's lock: Cancel is pressed as the
    // extraction starts (polling between message-loop slices could miss the whole install).
    std::atomic<bool> pressed { false };
    // The callback is stored in the window itself and runs on the worker's thread, hence the
    // SafePointer copy with its null check and the atomic flag.
    window->logFunction = [&pressed, w = window] (const juce::String& text) {
        // The match is on the exact text. If that wording changes, Cancel is not pressed and the
        // check of the flag below fails.
        if (text == "Importing Samples" && w != nullptr)
        {
            w->triggerButtonClick ("Cancel");
            pressed = true;
        }
    };

    const auto start = juce::Time::getMillisecondCounter();
    window->triggerButtonClick ("OK");
    ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; }, 10000));
    EXPECT_TRUE (pressed.load());

    for (const auto& r : user.requests)
        EXPECT_NE (r.title, "Samples imported") << "the install ran to its end";

    // The time counts from before OK was pressed. Unsigned subtraction stays right even if the
    // millisecond counter wraps in between.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 3000u) << "the worker stops between chunks";
    pumpFor (50);

    const auto files = folder.findChildFiles (juce::File::findFiles, true, "*");
    // Cancel may come before or after the monolith gets its final name, so no file or exactly that
    // one is accepted; a file under any other name, or a second one, fails.
    EXPECT_TRUE (files.isEmpty() || (files.size() == 1 && files[0].getFileName() == "DemoPiano.ch1")) << files.size() << " " << (files.isEmpty() ? juce::String() : files[0].getFileName());
    EXPECT_EQ (editor.getModalComponent(), nullptr);
    EXPECT_TRUE (archive.existsAsFile());
}
