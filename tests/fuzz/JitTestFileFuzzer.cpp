// Test files of the JIT language through the runner's reading and header parsing: each input is
// written as a ".h" file, read with its checks (size, UTF-8) and its header parsed, block inputs
// and outputs loaded from a wave folder that holds one real file. Nothing is compiled (the
// compile fuzzer does that). Any input ends as the record's failure text or a parsed record; a
// crash, a read outside the text, a file written or a leak is the finding.
#include "FuzzSupport.h"
#include "jit/TestFileRecord.h"
#include "sampler/TestAudioFile.h"

using namespace xova;
using namespace xova::jit;

namespace
{
// Big enough for a wave name of many thousand levels.
constexpr size_t maxInputSize = 256 * 1024;

std::vector<juce::MemoryBlock> makeSeeds()
{
    const char* texts[] = {
        "/*\nBEGIN_TEST_DATA\n  f: main\n  ret: int\n  args: int\n  input: 12\n  output: 12\n  error: \"\"\n  filename: \"\"\nEND_TEST_DATA\n*/\nint main(int input)\n{\n    return input;\n}\n",
        "BEGIN_TEST_DATA\n f: main\n ret: float\n args: float double int\n input: 0.5 1e308 -99999999999\n output: 0.50001\nEND_TEST_DATA",
        "BEGIN_TEST_DATA\n f: main\n ret: block\n args: block\n input: \"in.wav\"\n output: \"out.wav\"\nEND_TEST_DATA",
        "BEGIN_TEST_DATA\n f: main\n ret: block\n args: block block\n input: in.wav ../in.wav\n output: in.wav\nEND_TEST_DATA",
        "BEGIN_TEST_DATA\n f: a::b\n ret: double\n error: \"Line 3: x: y\"\n filename: \"new_test\"\nEND_TEST_DATA",
        "BEGIN_TEST_DATA\n f main\n ret: void\n args: int floaty\n",
        "BEGIN_TEST_DATA\n ret: int\n filename: /abs/x.h\n\xff\xfe\nEND_TEST_DATA",
        "\xef\xbb\xbf/*\r\nBEGIN_TEST_DATA\r\n f: main\r\n ret: double\r\n args: double float\r\n input: 1e999 -nan\r\n output: 0x10\r\nEND_TEST_DATA\r\n*/\r\n",
        "/* BEGIN_TEST_DATA\n f: main\n ret: block\n args: block block block\n input: in.wav \"in.wav\" /in.wav\n output: \"a:b.wav\"\n /* nested */ */",
        "BEGIN_TEST_DATA\n \"f: main\n ret: \"int\n error: \"a\"\"b\":\"c\"\nEND_TEST_DATABEGIN_TEST_DATA\n",
    };

    std::vector<juce::MemoryBlock> seeds;

    for (auto* t : texts)
        seeds.emplace_back (t, std::strlen (t));

    // A NUL inside the header, and a signature of a thousand arguments.
    const char withNul[] = "BEGIN_TEST_DATA\n f: ma\0in\n ret: int\n args: int\n input: 1\n output: 1\nEND_TEST_DATA";
    seeds.emplace_back (withNul, sizeof (withNul) - 1);

    juce::String many ("BEGIN_TEST_DATA\n f: main\n ret: int\n args:");
    juce::String values ("\n input:");

    for (int i = 0; i < 1000; ++i)
    {
        many << (i % 2 == 0 ? " int" : " double");
        values << " " << i;
    }

    many << values << "\n output: 1\nEND_TEST_DATA";
    seeds.emplace_back (many.toRawUTF8(), many.getNumBytesAsUTF8());

    juce::String deep ("BEGIN_TEST_DATA\n f: main\n ret: block\n args: block\n input: in.wav\n output: ");

    for (int i = 0; i < 50000; ++i)
        deep << "a/";

    deep << "x.wav\nEND_TEST_DATA";
    seeds.emplace_back (deep.toRawUTF8(), deep.getNumBytesAsUTF8());

    return seeds;
}

struct Folder
{
    Folder()
    {
        waves.createDirectory();
        TestFileRecord::setTestFileDirectoryOverride (root);

        juce::AudioBuffer<float> b (2, 64);

        for (int i = 0; i < 64; ++i)
            b.setSample (0, i, (float) i / 64.0f);

        tovel::dumpBufferAsWav (b, waves.getChildFile ("in.wav"));
    }

    juce::File root { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("jit-test-file-fuzz-" + juce::Uuid().toString()) };
    juce::File waves { root.getChildFile ("wave_files") };
    juce::File input { root.getChildFile ("input.h") };
};

Folder& getFolder()
{
    static auto* folder = new Folder(); // lives until the process ends
    return *folder;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::getEnvironment();
    velmora::fuzz::writeSeedsIfAsked (makeSeeds);
    getFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > maxInputSize)
        return 0;

    auto& folder = getFolder();
    folder.input.replaceWithData (data, size);

    static GlobalScope::Ptr scope (new GlobalScope());
    TestFileRecord record (*scope);
    record.sourceFile = folder.input;
    auto read = record.readSourceFile();

    if (read.failed())
    {
        if (read.getErrorMessage().isEmpty())
            abort();

        return 0;
    }

    record.parseHeader();

    // A parsed record has an input per argument; nothing is written while parsing.
    if (record.failure.isEmpty() && record.inputs.size() != record.target.args.size())
        abort();

    if (folder.waves.getNumberOfChildFiles (juce::File::findFilesAndDirectories) != 1)
        abort();

    return 0;
}
