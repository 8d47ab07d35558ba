// The preset browser's files: the favourites database and its keys, tags and notes inside preset
// files, and preset collections (".tpa" files and clipboard text), checked with outside tools
// where they read what the browser writes.

#include "resources/FrontendHandler.h"
#include "support/ExternalTools.h"
#include "support/FileSizeLimit.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "ui/frontend/PresetBrowser.h"
#include "ui/frontend/PresetBrowserColumn.h"
#include "ui/frontend/TagList.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Missing parent folders are made first, so a test can name a deep path straight away. The file is
// returned so that one expression can both write a preset and initialise a constant or a member
// with it.
juce::File writeCollectionPreset (const juce::File& f, const juce::String& attributes = {})
{
    f.getParentDirectory().createDirectory();
    // The attributes text is pasted in unescaped right behind the Version attribute. It must
    // therefore start with a space and already be valid XML, as in the Notes value with &quot;
    // entities further down.
    f.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Version=\"1.5.0\"" + attributes + "><Content/></Preset>\n");
    return f;
}

// Used for byte comparisons of presets, the database and collection files alike. The load result
// is not checked: a file that cannot be read gives an empty block.
juce::MemoryBlock presetBytes (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    return mb;
}

// A non-zero exit is reported as a failure together with the command and its output, but the text
// is still returned, so the caller's own comparison runs too. Trimming takes off the newline that
// command line tools print at the end.
juce::String runPresetTool (const juce::StringArray& args)
{
    juce::String out;
    EXPECT_EQ (runProgram (args, out), 0) << args.joinIntoString (" ") << ": " << out;
    return out.trim();
}
} // namespace

//==============================================================================
TEST (PresetBrowserFiles, DatabaseKeysAndFavoriteQueries)
{
    ScopedTemporaryFolder tmp;
    const auto root = tmp.getFolder();

    struct Case
    {
        const char* path;
        // An empty string here stands for a null key. Folder separators and the apostrophe become
        // underscores, while spaces, tabs, "+", "!" and "&" vanish, so "My
        // Bank/Cat/It's+Fun!.preset" gives "MyBank_Cat_It_sFun". A doubled ".preset" goes
        // entirely, the extension is matched with its case, and a name made of dropped characters
        // leaves just the folder part "B_C_".
        const char* key;
    };

    // Keys are the path below the third ancestor, so the root's own name never enters them.
    const Case cases[] = {
        { "My Bank/Cat/It's+Fun!.preset", "MyBank_Cat_It_sFun" },
        { "B/C/a.preset.preset", "B_C_a" },
        { "B/C/Tab\tand&more.preset", "B_C_Tabandmore" },
        { "B/C/Lead.PRESET", "" },
        { "B/C/notes.txt", "" },
        { "B/C/!+& .preset", "B_C_" },
    };

    for (const auto& c : cases)
    {
        // None of these files has been created yet, so the key has to come from the path text
        // alone. For root/B/C/a.preset the ancestors are C, B and then root, which leaves "B/C/a"
        // to build the key from.
        const auto key = PresetBrowser::getDatabaseKeyForFile (root.getChildFile (c.path));
        EXPECT_EQ (key.toString(), juce::String (c.key)) << c.path;
        EXPECT_EQ (key.isNull(), juce::String (c.key).isEmpty()) << c.path;
    }

    const auto preset = writeCollectionPreset (root.getChildFile ("My Bank/Cat/It's+Fun!.preset"));
    // The var below takes a reference to this object and so owns it. The plain pointer stays
    // usable for the property count at the end because the database outlives that check.
    auto* db = new juce::DynamicObject();
    juce::var database (db);
    PresetBrowser::setFavorite (database, preset, true);
    EXPECT_TRUE (PresetBrowser::isFavorite (database, preset));

    // A missing file, a database that is no object and a file without a key are never
    // favourites, whatever the database holds.
    EXPECT_FALSE (PresetBrowser::isFavorite (database, preset.getSiblingFile ("Gone.preset")));
    EXPECT_FALSE (PresetBrowser::isFavorite (juce::var (juce::Array<juce::var> { 1, 2 }), preset));
    EXPECT_FALSE (PresetBrowser::isFavorite (juce::var(), preset));

    const auto upper = writeCollectionPreset (root.getChildFile ("My Bank/Cat/Lead.PRESET"));
    PresetBrowser::setFavorite (database, upper, true);
    EXPECT_FALSE (PresetBrowser::isFavorite (database, upper));
    // The upper-case extension yields no key, so setting that favourite added nothing. The one
    // property is the entry of the first preset.
    EXPECT_EQ (db->getProperties().size(), 1);
}

TEST (PresetBrowserFiles, FavoritesDatabaseOnDisk)
{
    VELMORA_REQUIRE_PROGRAM (jq, "jq", "jq");
    ScopedTemporaryFolder tmp;
    const auto root = tmp.getFolder();
    const auto dbFile = root.getChildFile ("db.json");

    // An array (or anything but an object) reads as an empty database.
    for (const auto* text : { "[1, 2, 3]", "{ broken", "\"text\"", "" })
    {
        dbFile.replaceWithText (text);
        const auto db = PresetBrowser::loadPresetDatabase (root);
        ASSERT_TRUE (db.isObject()) << text;
        EXPECT_EQ (db.getDynamicObject()->getProperties().size(), 0) << text;
    }

    // The first key is the one derived from the preset written below, so its row finds an entry
    // that has a rating but no flag yet. The second belongs to no file here and shows that saving
    // keeps unrelated entries.
    dbFile.replaceWithText (R"({ "MyBank_Cat_It_sFun": { "Rating": 4 }, "Other_Key_X": { "Favorite": true } })");
    auto database = PresetBrowser::loadPresetDatabase (root);
    const auto preset = writeCollectionPreset (root.getChildFile ("My Bank/Cat/It's+Fun!.preset"));

    // The row's star toggles through its overlay: first on, then off, the entry's other
    // properties kept.
    PresetBrowserColumn::ColumnListModel model (nullptr, 2, nullptr);
    // Copying a var that holds an object shares the object. A click on the star therefore also
    // changes the local database, which is the one checked and saved below.
    model.database = database;
    model.totalRoot = model.root = preset.getParentDirectory();
    model.displayDirectories = false;
    // The overlay is built for row 0, so that row has to exist before the star is made.
    ASSERT_EQ (model.getNumRows(), 1);

    PresetBrowserColumn::ColumnListModel::FavoriteOverlay star (model, 0);
    EXPECT_FALSE (star.button.getToggleState());
    star.buttonClicked (&star.button);
    EXPECT_TRUE (star.button.getToggleState());
    EXPECT_TRUE (PresetBrowser::isFavorite (database, preset));

    ASSERT_TRUE (PresetBrowser::savePresetDatabase (root, database).wasOk());
    // The -c option prints the entry on one line, which makes it comparable as text. The flag
    // comes after the rating because it was added to an existing entry whose properties keep their
    // order.
    EXPECT_EQ (runPresetTool ({ jq, "-c", ".MyBank_Cat_It_sFun", dbFile.getFullPathName() }), "{\"Rating\":4,\"Favorite\":true}");

    star.buttonClicked (&star.button);
    EXPECT_FALSE (star.button.getToggleState());
    ASSERT_TRUE (PresetBrowser::savePresetDatabase (root, database).wasOk());
    // Switching the star off stores false; it removes neither the flag nor the entry, so the
    // rating has a place to stay.
    EXPECT_EQ (runPresetTool ({ jq, ".MyBank_Cat_It_sFun.Favorite", dbFile.getFullPathName() }), "false");
    EXPECT_EQ (runPresetTool ({ jq, ".MyBank_Cat_It_sFun.Rating", dbFile.getFullPathName() }), "4");
    EXPECT_EQ (runPresetTool ({ jq, ".Other_Key_X.Favorite", dbFile.getFullPathName() }), "true");

    // A preset without an entry gets a new one holding only the flag.
    const auto second = writeCollectionPreset (root.getChildFile ("My Bank/Cat/Pad.preset"));
    PresetBrowser::setFavorite (database, second, true);
    ASSERT_TRUE (PresetBrowser::savePresetDatabase (root, database).wasOk());
    EXPECT_EQ (runPresetTool ({ jq, "-c", ".MyBank_Cat_Pad", dbFile.getFullPathName() }), "{\"Favorite\":true}");
}

TEST (PresetBrowserFiles, TheBrowserReadsItsDatabaseAndWritesItBack)
{
    TestMainController mc;
    const auto root = FrontendHandler::getUserPresetDirectory();
    ASSERT_TRUE (root.createDirectory());
    const auto dbFile = root.getChildFile ("db.json");
    dbFile.replaceWithText ("[\"not an object\"]");
    const auto preset = writeCollectionPreset (root.getChildFile ("Bank/Cat/Keys.preset"));

    {
        // Nothing in this block asks for a save. The file is read after the block has closed, so
        // the favourite must have reached the disk by the time the browser is destroyed.
        PresetBrowser browser (&mc);
        PresetBrowser::setFavorite (browser.getPresetDatabase(), preset, true);
    }

    const auto written = juce::JSON::parse (dbFile);
    ASSERT_TRUE (written.isObject());
    EXPECT_TRUE ((bool) written["Bank_Cat_Keys"]["Favorite"]);
    EXPECT_FALSE (dbFile.loadFileAsString().startsWith ("\xef\xbb\xbf"));
    // This folder comes from the frontend handler, not from a ScopedTemporaryFolder as in the
    // other tests, so it is deleted by hand.
    root.deleteRecursively();
}

//==============================================================================
TEST (PresetBrowserFiles, TagsAndNotesInThePresetFile)
{
    VELMORA_REQUIRE_PROGRAM (xmllint, "xmllint", "libxml2-utils");
    ScopedTemporaryFolder tmp;
    const auto preset = writeCollectionPreset (tmp.getChildFile ("Lead.preset"));

    PresetBrowser::writeTagsToPresetFile (preset, { "a", "b" });
    // The XPath takes the attribute from the root element whatever that element is called, and
    // xmllint resolves entities in the result. The tags are stored as a single attribute, joined
    // with semicolons.
    EXPECT_EQ (runPresetTool ({ xmllint, "--xpath", "string(/*/@Tags)", preset.getFullPathName() }), "a;b");

    // Markup characters in tags and notes survive the round trip.
    const juce::String note = "Play <soft> & \"slow\" 'please'";
    // These tags replace the earlier "a;b" instead of adding to it. Both values are read after the
    // note has been written as well, so a note write that dropped the Tags attribute would show up
    // here.
    PresetBrowser::writeTagsToPresetFile (preset, { "Rock & Roll", "Pad" });
    PresetBrowser::writeNoteToPresetFile (preset, note);
    EXPECT_EQ (PresetBrowser::getTagsFromPresetFile (preset), juce::StringArray ({ "Rock & Roll", "Pad" }));
    EXPECT_EQ (PresetBrowser::getNoteFromPresetFile (preset), note);
    EXPECT_EQ (runPresetTool ({ xmllint, "--xpath", "string(/*/@Notes)", preset.getFullPathName() }), note);
    EXPECT_EQ (runPresetTool ({ xmllint, "--xpath", "string(/*/@Tags)", preset.getFullPathName() }), "Rock & Roll;Pad");

    // Only the root's attribute holds tags: the same characters inside a note are text.
    const auto noteOnly = writeCollectionPreset (tmp.getChildFile ("NoteOnly.preset"), " Notes=\"Tags=&quot;x&quot;\"");
    EXPECT_TRUE (PresetBrowser::getTagsFromPresetFile (noteOnly).isEmpty());
    EXPECT_EQ (PresetBrowser::getNoteFromPresetFile (noteOnly), "Tags=\"x\"");

    // An unparsable preset reads no tags and no note, and writes leave it as it was; so does a
    // missing file.
    const auto broken = tmp.getChildFile ("Broken.preset");
    // The root tag with its attributes is well formed and the fault comes later, at the unclosed
    // child. A reader that just searched the text would find "a;b" and "n", whereas one that
    // parses the document finds nothing.
    broken.replaceWithText ("<Preset Tags=\"a;b\" Notes=\"n\"><Unclosed></Preset>");
    const auto before = presetBytes (broken);
    EXPECT_TRUE (PresetBrowser::getTagsFromPresetFile (broken).isEmpty());
    EXPECT_TRUE (PresetBrowser::getNoteFromPresetFile (broken).isEmpty());
    PresetBrowser::writeTagsToPresetFile (broken, { "x" });
    PresetBrowser::writeNoteToPresetFile (broken, "y");
    EXPECT_EQ (presetBytes (broken), before);

    const auto missing = tmp.getChildFile ("Missing.preset");
    // The write must not create the file: there is no preset to put the note into.
    PresetBrowser::writeNoteToPresetFile (missing, "y");
    EXPECT_FALSE (missing.exists());
    EXPECT_TRUE (PresetBrowser::getTagsFromPresetFile (missing).isEmpty());
}

//==============================================================================
namespace
{
// A small preset tree at three depths: directly in a bank, in a category, and in a folder below a
// category. Members are initialised in the order they are declared, so the temporary folder must
// stay above the root, and the root above the presets written into it. It is also destroyed last.
struct CollectionFixture
{
    ScopedTemporaryFolder tmp;
    juce::File root = tmp.getChildFile ("Presets");
    juce::File a = writeCollectionPreset (root.getChildFile ("Bank/Cat/A.preset"), " Notes=\"first\"");
    juce::File b = writeCollectionPreset (root.getChildFile ("Bank/Cat/Sub/B.preset"));
    juce::File c = writeCollectionPreset (root.getChildFile ("Other/C.preset"), " Tags=\"x;y\"");

    juce::ValueTree exportAll()
    {
        ScriptedUserInteraction user;
        user.thenOk();
        // An empty file as the second argument exports the whole root; a folder given there
        // narrows both the export and the wording of the question to that category.
        auto tree = PresetBrowser::exportPresetCollection (root, {});
        EXPECT_EQ (user.requests.front().title, "Export Presets");
        EXPECT_EQ (user.requests.front().message, "Export All Presets?");
        return tree;
    }
};

// The paths are sorted so that comparisons do not depend on the order in which the export found
// the files. They are relative to the preset root and use forward slashes.
juce::StringArray filePathsOf (const juce::ValueTree& collection)
{
    juce::StringArray paths;

    for (const auto& child : collection)
        paths.add (child["FilePath"].toString());

    paths.sort (false);
    return paths;
}
} // namespace

TEST (PresetBrowserFiles, CollectionFilesReadByZlibAndTheToolkit)
{
    VELMORA_REQUIRE_PROGRAM (python, "python3", "python3");
    CollectionFixture f;
    const auto collection = f.exportAll();
    ASSERT_TRUE (collection.isValid());
    EXPECT_EQ (filePathsOf (collection), juce::StringArray ({ "Bank/Cat/A.preset", "Bank/Cat/Sub/B.preset", "Other/C.preset" }));

    const auto tpa = f.tmp.getChildFile ("three.tpa");
    ASSERT_TRUE (PresetBrowser::writePresetCollectionFile (collection, tpa).wasOk());

    // One zlib stream (RFC 1950), as Python's zlib reads it with its default window.
    const auto script = "import sys, zlib\n"
                        "data = zlib.decompress(open(sys.argv[1], 'rb').read())\n"
                        "print(len(data), data.count(b'FilePath'))\n";
    // The tree's plain binary form supplies the expected length, so the compressed file has to
    // inflate to just those bytes, with no header of its own. Each preset carries one FilePath
    // property, hence the count of 3.
    juce::MemoryOutputStream binary;
    collection.writeToStream (binary);
    EXPECT_EQ (runPresetTool ({ python, "-c", script, tpa.getFullPathName() }), juce::String ((int) binary.getDataSize()) + " 3");

    {
        // This reads the file with JUCE's own streams, independent of the browser's reader. The
        // decompressor refers to the file stream, which therefore has to be declared first and
        // outlive it.
        juce::FileInputStream in (tpa);
        juce::GZIPDecompressorInputStream unzipped (in);
        const auto read = juce::ValueTree::readFromStream (unzipped);
        EXPECT_TRUE (read.hasType ("PresetCollection"));
        EXPECT_EQ (read.getNumChildren(), 3);
        EXPECT_EQ (filePathsOf (read), filePathsOf (collection));
    }

    EXPECT_TRUE (PresetBrowser::readPresetCollectionFile (tpa).isEquivalentTo (collection));

    const auto text = PresetBrowser::createClipboardText (collection);
    EXPECT_TRUE (text.startsWith ("[START_PRESETS]") && text.endsWith ("[END_PRESETS]"));
    EXPECT_TRUE (PresetBrowser::readClipboardText (text).isEquivalentTo (collection));

    // Undecodable data gives no collection: garbage files, a cut stream, text without a marker.
    const auto garbage = f.tmp.getChildFile ("garbage.tpa");
    garbage.replaceWithText ("not compressed at all");
    EXPECT_FALSE (PresetBrowser::readPresetCollectionFile (garbage).isValid());

    juce::MemoryBlock cut = presetBytes (tpa);
    // Half a stream still inflates to a plausible beginning. The reader must notice the missing
    // end and return no collection, not the presets it got that far.
    cut.setSize (cut.getSize() / 2);
    const auto cutFile = f.tmp.getChildFile ("cut.tpa");
    cutFile.replaceWithData (cut.getData(), cut.getSize());
    EXPECT_FALSE (PresetBrowser::readPresetCollectionFile (cutFile).isValid());

    // Cutting after the first "]" removes the start marker but leaves the data and the end marker
    // intact, so the missing marker alone is the reason to refuse it.
    EXPECT_FALSE (PresetBrowser::readClipboardText (text.fromFirstOccurrenceOf ("]", false, false)).isValid());
    // Here both markers are present and the middle has the size, dot and characters layout of
    // JUCE's Base64 text, but the 12 bytes it decodes to are not a zlib stream.
    EXPECT_FALSE (PresetBrowser::readClipboardText ("[START_PRESETS]12.abc[END_PRESETS]").isValid());
}

TEST (PresetBrowserFiles, ImportFlattensIntoACategoryAndKeepsOldPresetsWhenAsked)
{
    CollectionFixture f;
    const auto collection = f.exportAll();
    ASSERT_EQ (collection.getNumChildren(), 3);

    const auto target = f.tmp.getChildFile ("Elsewhere");
    const auto category = target.getChildFile ("Mine/Imported");
    ASSERT_TRUE (category.createDirectory());

    {
        ScriptedUserInteraction user;
        user.thenOk().thenOk();
        PresetBrowser::importPresetCollection (target, category, collection);
        // The two scripted answers go to the import question and the replace question. The third
        // request is the closing report, which needs no answer.
        ASSERT_EQ (user.requests.size(), 3u);
        EXPECT_EQ (user.requests[0].message, "Import all presets from the collection into Mine/Imported?");
        EXPECT_EQ (user.requests[2].title, "Successful");
        EXPECT_EQ (user.requests[2].message, "3 presets were imported from the collection");
    }

    juce::Array<juce::File> written;
    target.findChildFiles (written, juce::File::findFiles, true);
    // The search is recursive, so a copy left under Bank/Cat/Sub or Other would raise the count.
    // With a category given, B.preset loses its folders and lands beside the others.
    EXPECT_EQ (written.size(), 3);

    for (const auto* name : { "A.preset", "B.preset", "C.preset" })
        EXPECT_TRUE (category.getChildFile (name).existsAsFile()) << name;

    EXPECT_EQ (PresetBrowser::getNoteFromPresetFile (category.getChildFile ("A.preset")), "first");
    EXPECT_EQ (PresetBrowser::getTagsFromPresetFile (category.getChildFile ("C.preset")), juce::StringArray ({ "x", "y" }));
    // FilePath tells the import where a preset came from. It belongs to the collection and must
    // not end up in the preset file.
    EXPECT_FALSE (juce::XmlDocument::parse (category.getChildFile ("A.preset"))->hasAttribute ("FilePath"));

    // Into the root with "replace" declined: the presets there stay byte for byte.
    const auto before = presetBytes (f.a), beforeC = presetBytes (f.c);
    {
        ScriptedUserInteraction user;
        user.thenOk().thenCancel();
        // Without a category the stored paths are used below the root, so all three entries meet
        // the presets they were exported from and count as not updated.
        PresetBrowser::importPresetCollection (f.root, {}, collection);
        EXPECT_EQ (user.requests.back().message, "0 presets were imported from the collection\n3 presets were not updated.");
    }
    EXPECT_EQ (presetBytes (f.a), before);
    EXPECT_EQ (presetBytes (f.c), beforeC);

    // Cancel on the first question writes nothing.
    f.a.deleteFile();
    {
        ScriptedUserInteraction user;
        user.thenCancel();
        PresetBrowser::importPresetCollection (f.root, {}, collection);
        EXPECT_EQ (user.requests.size(), 1u);
    }
    // A.preset was deleted beforehand so that an import that went ahead despite the cancel would
    // give itself away by bringing the file back.
    EXPECT_FALSE (f.a.exists());
}

TEST (PresetBrowserFiles, ImportRefusesPathsOutsideTheRoot)
{
    CollectionFixture f;
    // This lies next to the Presets folder, where the climbing paths lead:
    // Bank/../../outside.preset goes into Bank, back to Presets, then up to the temporary folder.
    const auto outside = f.tmp.getChildFile ("outside.preset");
    const auto inside = f.root.getChildFile ("Bank/New.preset");
    juce::ValueTree collection ("PresetCollection");

    const auto addEntry = [&collection] (const juce::String& path) {
        juce::ValueTree p ("Preset");
        p.setProperty ("Version", "1.5.0", nullptr);
        p.setProperty ("FilePath", path, nullptr);
        collection.appendChild (p, nullptr);
    };

    // Climbing, absolute, home-relative, foreign extension, hidden, empty: all refused.
    for (const auto& path : { juce::String ("../outside.preset"), juce::String ("Bank/../../outside.preset"), outside.getFullPathName(),
                              juce::String ("~/outside.preset"), juce::String ("Bank/db.json"), juce::String ("Bank/.hidden.preset"),
                              juce::String ("..\\outside.preset"), juce::String() })
        addEntry (path);

    // The one acceptable entry comes last, so it is imported only if the eight refused before it
    // do not end the run. The report then counts 1 and 8.
    addEntry ("Bank/New.preset");

    const auto dbFile = f.root.getChildFile ("Bank/db.json");
    {
        ScriptedUserInteraction user;
        user.thenOk().thenOk();
        PresetBrowser::importPresetCollection (f.root, {}, collection);
        EXPECT_EQ (user.requests.back().message, "1 presets were imported from the collection\n8 presets were not updated.");
    }

    EXPECT_FALSE (outside.exists());
    EXPECT_FALSE (dbFile.exists());
    EXPECT_FALSE (f.root.getChildFile ("Bank/.hidden.preset").exists());
    EXPECT_TRUE (inside.existsAsFile());

    // Flattened into a category, a name that would climb is refused and others are made legal.
    const auto category = f.root.getChildFile ("Bank/Cat");
    juce::ValueTree flat ("PresetCollection");
    // The lambda holds the variable by reference, so after this assignment addEntry fills the new
    // tree and the nine earlier entries are out of play.
    collection = flat;

    for (const auto& path : { juce::String ("x/.."), juce::String ("a/b/Bad:Name?.preset"), juce::String ("Sub/..\\..\\up.preset") })
        addEntry (path);

    {
        ScriptedUserInteraction user;
        user.thenOk().thenOk();
        PresetBrowser::importPresetCollection (f.root, category, collection);
        EXPECT_EQ (user.requests.back().message, "2 presets were imported from the collection\n1 presets were not updated.");
    }

    EXPECT_TRUE (category.getChildFile ("BadName.preset").existsAsFile());
    EXPECT_TRUE (category.getChildFile ("up.preset").existsAsFile());
    EXPECT_FALSE (f.root.getChildFile ("Bank/up.preset").exists());
}

TEST (PresetBrowserFiles, ExportStopsAtAnUnparsablePresetAndImportOfNothingWritesNothing)
{
    CollectionFixture f;
    const auto broken = f.root.getChildFile ("Bank/Cat/Broken.preset");
    broken.replaceWithText ("<Preset><Open></Preset>");

    {
        ScriptedUserInteraction user;
        user.thenOk();
        // A.preset and Sub/B.preset in this category are readable, yet one preset that does not
        // parse voids the whole export; no partial collection is returned.
        EXPECT_FALSE (PresetBrowser::exportPresetCollection (f.root, f.root.getChildFile ("Bank/Cat")).isValid());
        ASSERT_EQ (user.requests.size(), 2u);
        EXPECT_EQ (user.requests[0].message, "Export all presets from the Category Bank/Cat?");
        EXPECT_EQ (user.requests[1].title, "Error");
        EXPECT_EQ (user.requests[1].message, "The preset " + broken.getFullPathName() + " could not be found");
        EXPECT_EQ (user.requests[1].iconKind, 0);
    }

    {
        ScriptedUserInteraction user;
        user.thenCancel();
        // Declining gives the same invalid tree as a failed export, so callers cannot tell the two
        // apart by the result.
        EXPECT_FALSE (PresetBrowser::exportPresetCollection (f.root, {}).isValid());
    }

    // Undecodable clipboard data is an invalid tree: after the first question nothing happens.
    const auto empty = f.tmp.getChildFile ("Empty");
    ASSERT_TRUE (empty.createDirectory());
    {
        ScriptedUserInteraction user;
        user.thenOk();
        PresetBrowser::importPresetCollection (empty, {}, PresetBrowser::readClipboardText ("[START_PRESETS]garbage[END_PRESETS]"));
        EXPECT_EQ (user.requests.size(), 1u);
    }

    juce::Array<juce::File> written;
    // Folders are searched for as well, since an import that made a bank folder and then stopped
    // would otherwise go unnoticed.
    empty.findChildFiles (written, juce::File::findFilesAndDirectories, true);
    EXPECT_TRUE (written.isEmpty());
}

TEST (PresetBrowserFiles, CollectionBombsAreRefusedAndWriteNothing)
{
    ScopedTemporaryFolder tmp;
    const auto root = tmp.getChildFile ("Presets");
    ASSERT_TRUE (root.createDirectory());

    // 2 MB of one letter in a preset: a .tpa of a few kilobytes.
    juce::ValueTree big ("PresetCollection");
    juce::ValueTree preset ("Preset");
    preset.setProperty ("FilePath", "Bank/Big.preset", nullptr);
    preset.setProperty ("Notes", juce::String::repeatedString ("a", 2 * 1024 * 1024), nullptr);
    big.appendChild (preset, nullptr);
    const auto bigFile = tmp.getChildFile ("big.tpa");
    ASSERT_TRUE (PresetBrowser::writePresetCollectionFile (big, bigFile).wasOk());
    // This confirms that the file itself is tiny, so a check of its size on disk could not catch
    // it. What has to be limited is the inflated data.
    ASSERT_LT (bigFile.getSize(), 20000);

    // The second argument limits the inflated size. The note alone is 2 MiB, so a limit of 1 MiB
    // refuses the file and one of 3 MiB reads it completely.
    EXPECT_FALSE (PresetBrowser::readPresetCollectionFile (bigFile, 1024 * 1024).isValid());
    EXPECT_TRUE (PresetBrowser::readPresetCollectionFile (bigFile, 3 * 1024 * 1024).isEquivalentTo (big));
    EXPECT_TRUE (PresetBrowser::readPresetCollectionFile (bigFile).isEquivalentTo (big));

    // Millions of empty children: 16 MB inflated, but gigabytes as trees.
    juce::MemoryOutputStream raw;
    // The stream is written by hand in ValueTree's binary layout: the type name with its
    // terminating zero, the number of properties, then the number of children, here 5 * 1024 *
    // 1024 = 5,242,880.
    raw.writeString ("PresetCollection");
    raw.writeCompressedInt (0);
    raw.writeCompressedInt (5 * 1024 * 1024);
    // A child takes four bytes: the letter "P", the zero ending its name, a zero property count
    // and a zero child count. The block is therefore 5,242,880 * 4 = 20,971,520 bytes long.
    juce::MemoryBlock children ((size_t) 5 * 1024 * 1024 * 4);

    for (size_t i = 0; i < children.getSize(); i += 4)
        std::memcpy (static_cast<char*> (children.getData()) + i, "P\0\0\0", 4);

    raw.write (children.getData(), children.getSize());

    juce::MemoryOutputStream compressed;
    {
        // The compressor writes the end of its stream when it is destroyed. Without this inner
        // scope the file would be a cut stream and be refused for that reason, not for its number
        // of children.
        juce::GZIPCompressorOutputStream zipper (compressed, 9);
        zipper.write (raw.getData(), raw.getDataSize());
    }
    const auto manyFile = tmp.getChildFile ("many.tpa");
    ASSERT_TRUE (manyFile.replaceWithData (compressed.getData(), compressed.getDataSize()));
    const auto many = PresetBrowser::readPresetCollectionFile (manyFile);
    EXPECT_FALSE (many.isValid());
    // The clipboard route gets the same compressed bytes as Base64 text, so it has to apply the
    // same restriction as the file route.
    EXPECT_FALSE (PresetBrowser::readClipboardText ("[START_PRESETS]" + compressed.getMemoryBlock().toBase64Encoding() + "[END_PRESETS]").isValid());

    {
        ScriptedUserInteraction user;
        // With a second OK waiting, an import that went past the first question could carry on and
        // write. The empty root below shows that it did not.
        user.thenOk().thenOk();
        PresetBrowser::importPresetCollection (root, {}, many);
    }

    juce::Array<juce::File> written;
    root.findChildFiles (written, juce::File::findFilesAndDirectories, true);
    EXPECT_TRUE (written.isEmpty());
}

TEST (PresetBrowserFiles, WritesTheDiskCutsShortKeepTheOldFilesAndFail)
{
    TestMainController mc;
    ScopedTemporaryFolder tmp;
    const auto root = tmp.getChildFile ("Presets");
    const auto preset = writeCollectionPreset (root.getChildFile ("Bank/Cat/Long.preset"),
                                               " Tags=\"Soft\" Notes=\"" + juce::String::repeatedString ("n", 8000) + "\"");
    auto database = PresetBrowser::loadPresetDatabase (root);

    // The many entries push the database past 8192 bytes and the long note does the same job for
    // the preset, so rewriting either file exceeds the 4096 byte limit set later.
    for (int i = 0; i < 400; ++i)
        database.getDynamicObject()->setProperty ("Bank_Cat_Preset" + juce::String (i), juce::JSON::parse ("{\"Favorite\": true}"));

    ASSERT_TRUE (PresetBrowser::savePresetDatabase (root, database).wasOk());
    const auto dbFile = root.getChildFile ("db.json");
    ASSERT_GT (dbFile.getSize(), 8192);
    const auto oldDb = presetBytes (dbFile), oldPreset = presetBytes (preset);

    auto& cache = mc.getUserPresetHandler().getTagCache();
    cache.root = root;
    // The cache is filled before the browser and the tag list are built. The order matters to the
    // checks below, where tag 0 is "Soft" and tag 1 is "Dark".
    cache.tagList = { "Soft", "Dark" };
    PresetBrowser browser (&mc);
    TagList tags (&mc, &browser);
    tags.onPresetLoaded (preset);
    tags.buttonClicked (&tags.getEditButton());
    ASSERT_TRUE (tags.isInEditMode());

    {
        // The limit holds until the end of this block. The new favourite still goes into the
        // database in memory; it is the save that fails.
        const ScopedFileSizeLimit limit (4096);
        PresetBrowser::setFavorite (database, preset, true);
        EXPECT_TRUE (PresetBrowser::savePresetDatabase (root, database).failed());
        // The new tag is short, but the preset is written as a whole, including its note of 8000
        // characters, so even this change passes the limit.
        EXPECT_FALSE (PresetBrowser::writeTagsToPresetFile (preset, { "Dark" }));
        EXPECT_FALSE (PresetBrowser::writeNoteToPresetFile (preset, juce::String::repeatedString ("m", 8000)));

        // The tag the file did not take is not shown as set.
        tags.toggleTag (*tags.getTag (1));
    }

    EXPECT_EQ (presetBytes (dbFile), oldDb);
    EXPECT_EQ (presetBytes (preset), oldPreset);
    EXPECT_FALSE (tags.getTag (1)->active);
    EXPECT_TRUE (tags.getTag (0)->active);
    // The list must agree with the preset on disk, which still holds "Soft", although the toggle
    // asked for "Dark" as well.
    EXPECT_EQ (tags.getCurrentFileTags(), juce::StringArray ({ "Soft" }));

    juce::Array<juce::File> left;
    root.findChildFiles (left, juce::File::findFiles, true);
    // The two files are db.json and Long.preset.
    EXPECT_EQ (left.size(), 2) << "no cut temporary file stays";

    // Without the limit the same writes go through.
    EXPECT_TRUE (PresetBrowser::writeTagsToPresetFile (preset, { "Dark" }));
    EXPECT_TRUE (PresetBrowser::writeNoteToPresetFile (preset, "short"));
    EXPECT_EQ (PresetBrowser::getNoteFromPresetFile (preset), "short");
}
