// What a script's File object reads: any bytes as a file for loadAsString, loadAsObject and
// loadEncryptedObject; enciphered plain texts of any bytes (what a file written with the right
// key, or read with a wrong one, holds after decryption); and any bytes as the key of a round
// trip. The first byte picks the reader.
#include "FuzzSupport.h"
#include "scripting/api/ScriptingApiFileSystem.h"

#include <juce_cryptography/juce_cryptography.h>

using namespace velmora;
using namespace tovel;
using tovel::ScriptingObjects::ScriptFile;

namespace
{
const juce::String fuzzKey ("fuzz key");

juce::MemoryBlock withSelector (char selector, const void* data, size_t size)
{
    juce::MemoryBlock seed (&selector, 1);
    seed.append (data, size);
    return seed;
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    const auto object = juce::JSON::parse ("{\"a\": [1, 2.5, \"x\"], \"b\": {\"c\": true}}");
    const auto encrypted = ScriptFile::encryptObject (object, fuzzKey);
    const auto json = juce::JSON::toString (object, true);

    return { withSelector (0, encrypted.toRawUTF8(), encrypted.getNumBytesAsUTF8()),
             withSelector (0, "\xef\xbb\xbf{\"a\": 1}", 12),
             withSelector (1, json.toRawUTF8(), json.getNumBytesAsUTF8() + 1),
             withSelector (2, "key", 3) };
}

juce::File getFuzzFile() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("fuzz.dat"); }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    const auto* bytes = data + 1;
    const auto numBytes = size - 1;

    switch (data[0] % 3)
    {
        case 0:
        {
            const auto f = getFuzzFile();
            f.replaceWithData (bytes, numBytes);
            const ScriptFile file (nullptr, f);
            file.loadAsString();
            file.loadAsObject();
            file.loadEncryptedObject (fuzzKey);
            break;
        }
        case 1:
        {
            // The toolkit's cipher pads what it enciphers, as the writer's does.
            auto block = fuzz::toBlock (bytes, numBytes);
            juce::BlowFish (fuzzKey.toRawUTF8(), (int) fuzzKey.getNumBytesAsUTF8()).encrypt (block);
            ScriptFile::decryptObject (block.toBase64Encoding(), fuzzKey);
            break;
        }
        default:
        {
            const auto key = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) numBytes);
            const auto text = ScriptFile::encryptObject (juce::var (juce::Array<juce::var> { 1, "two" }), key);

            if (text.isNotEmpty() && ScriptFile::decryptObject (text, key).size() != 2)
                __builtin_trap();

            break;
        }
    }

    return 0;
}
