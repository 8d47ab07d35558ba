// The cases of the compression wrappers' self-test ("Zstd Unit Tests", registered by the tools):
// every compressor the engine uses takes each supported type through a compression and back, and
// refuses frames it cannot expand.
//
// Nothing refers to this file by name; every binary that links the resources asks for the symbol
// below (see src/CMakeLists.txt), which keeps it in.

#include "DictionaryProviders.h"
#include "ZCompressor.h"

#include "tools/ZStdUnitTests.h"

// C linkage keeps the symbol's name unmangled, so that a build script can ask the linker for it by
// this plain name.
extern "C"
{
    int velmora_resources_load_time_registrations = 0;
}

namespace tovel
{

namespace
{
juce::MemoryBlock makeBytes()
{
    // Repeating text with noise in between: compressible, and not only runs of one byte.
    juce::MemoryOutputStream out;
    // The fixed seed makes every call return the same bytes, so a failure repeats on the next run.
    juce::Random random (17);

    for (int i = 0; i < 256; ++i)
    {
        out << "<sample Root=\"" << i % 128 << "\" LoVel=\"0\" HiVel=\"127\"/>";
        // Four raw bytes after roughly forty of text: noise stays below a tenth of the block,
        // which lets the size check in runRoundTrips hold.
        out.writeInt (random.nextInt());
    }

    return out.getMemoryBlock();
}

juce::ValueTree makeTree()
{
    juce::ValueTree tree ("Processor");
    tree.setProperty ("Type", "SynthChain", nullptr);
    tree.setProperty ("ID", "Master Chain", nullptr);
    tree.setProperty ("Gain", 0.5, nullptr);

    juce::ValueTree child ("ChildProcessors");
    // A binary property inside a child makes the tree's round trip cover raw bytes and nesting,
    // not only texts and numbers.
    child.setProperty ("Bytes", juce::var (makeBytes()), nullptr);
    tree.appendChild (child, nullptr);
    return tree;
}

// One compressor object serves all the steps, so its contexts are also tested for reuse across
// types and after a failed expansion.
template <class Compressor>
void runRoundTrips (juce::UnitTest& t, const juce::String& name)
{
    t.beginTest (name + ": round trips");
    Compressor compressor;

    const auto bytes = makeBytes();
    juce::MemoryBlock frame, bytesBack;
    t.expect (compressor.compress (bytes, frame).wasOk(), "block compresses");
    t.expect (frame.getSize() < bytes.getSize(), "the frame is smaller than its block");
    t.expect (compressor.expand (frame, bytesBack).wasOk(), "block expands");
    t.expect (bytesBack == bytes, "block comes back unchanged");

    // CharPointer_UTF8 states the encoding, because juce::String expects plain ASCII from a bare
    // char pointer. The text holds two-byte (c3 bc) and three-byte (e2 80 93) sequences.
    const juce::String text (juce::CharPointer_UTF8 ("Fl\xc3\xbc"
                                                     "gel \xe2\x80\x93 Saal, \xe2\x99\xaa Velmora"));
    juce::MemoryBlock textFrame;
    juce::String textBack;
    t.expect (compressor.compress (text, textFrame).wasOk(), "text compresses");
    t.expect (compressor.expand (textFrame, textBack).wasOk(), "text expands");
    t.expectEquals (textBack, text);

    const auto tree = makeTree();
    juce::MemoryBlock treeFrame;
    juce::ValueTree treeBack;
    t.expect (compressor.compress (tree, treeFrame).wasOk(), "tree compresses");
    t.expect (compressor.expand (treeFrame, treeBack).wasOk(), "tree expands");
    // isEquivalentTo compares types, properties and children; == would ask whether both refer to
    // the same shared tree and fail here.
    t.expect (treeBack.isEquivalentTo (tree), "tree comes back unchanged");

    // Both files are deleted when these objects leave the scope. getFile() returns a const File&,
    // so compress deduces a const target type, which isType accepts by dropping the const.
    const juce::TemporaryFile source, compressed;
    juce::MemoryBlock fileBack;
    t.expect (source.getFile().replaceWithData (bytes.getData(), bytes.getSize()), "source file written");
    t.expect (compressor.compress (source.getFile(), compressed.getFile()).wasOk(), "file compresses into a file");
    t.expect (compressor.expand (compressed.getFile(), fileBack).wasOk(), "file expands");
    t.expect (fileBack == bytes, "file comes back unchanged");

    t.beginTest (name + ": broken frames");
    juce::MemoryBlock target ("kept", 4);
    const auto kept = target;
    // The front half keeps the frame header, so the failure comes from the missing content and not
    // from an unrecognised frame.
    juce::MemoryBlock cut (frame.getData(), frame.getSize() / 2);
    t.expect (compressor.expand (cut, target).failed(), "a cut frame fails");
    t.expect (compressor.expand (bytes, target).failed(), "bytes that are no frame fail");
    t.expect (target == kept, "a failed expansion leaves the target alone");
}

void runCases (juce::UnitTest& t)
{
    runRoundTrips<PlainCompressor> (t, "No dictionary");
    runRoundTrips<PresetCompressor> (t, "Preset dictionary");
    runRoundTrips<JavascriptCompressor> (t, "Script dictionary");
    runRoundTrips<UserPresetCompressor> (t, "User preset dictionary");
    runRoundTrips<SampleMapCompressor> (t, "Sample map dictionary");

    t.beginTest ("A frame needs its dictionary");
    PresetCompressor preset;
    PlainCompressor plain;
    juce::MemoryBlock frame, back;
    t.expect (preset.compress (makeBytes(), frame).wasOk(), "compresses");
    // This also proves that the preset dictionary is in use: with an empty one the frame would be
    // plain and expand here.
    t.expect (plain.expand (frame, back).failed(), "a frame made with a dictionary does not expand without it");
}

struct Registration
{
    // Runs during static initialisation, so setCases must not depend on static objects of other
    // source files being constructed already. It only stores the cases' entry point; runCases does
    // the work later.
    Registration() { zstd::ZStdUnitTests::setCases (runCases); }
};

Registration registration;
} // namespace

} // namespace tovel
