/*
 * Reads XML in two stages: pugixml parses the bytes into its own document, then Converter copies
 * that tree into juce::XmlElement objects. The text and file overloads both end in parseBuffer,
 * which reports a failure of either stage as a null element with a reason. The file overload
 * checks kind and size before it loads anything.
 */
#include "SafeXml.h"

#include "FileTools.h"
#include "Utf8Text.h"

#include <pugixml.hpp>

#include <cstring>

namespace tovel
{

namespace
{
// Literal line ends and tabs stay as written (the toolkit's parser keeps them), so do unknown
// entities; comments, declarations and processing instructions are skipped.
constexpr unsigned int parseOptions = pugi::parse_cdata | pugi::parse_escapes;

// Builds one tree. The first failure sets error and returns null through every level of the
// recursion, so a partly built tree is freed and never handed out.
struct Converter
{
    juce::String error;

    bool text (const char* s, juce::String& target)
    {
        if (Utf8Text::toString (s, std::strlen (s), target))
            return true;

        error = "invalid UTF-8";
        return false;
    }

    std::unique_ptr<juce::XmlElement> element (const pugi::xml_node& node, int depth)
    {
        // The root has depth 0, so 512 nested elements pass and the 513th is refused before the
        // recursion goes further.
        if (depth >= SafeXml::maxNestingDepth)
        {
            error = "nesting deeper than " + juce::String (SafeXml::maxNestingDepth) + " elements";
            return {};
        }

        juce::String name;

        if (! text (node.name(), name) || name.isEmpty())
        {
            // A name with bad UTF-8 has already set its own reason, which is kept.
            if (error.isEmpty())
                error = "element without a name";

            return {};
        }

        auto result = std::make_unique<juce::XmlElement> (name);

        for (auto a = node.first_attribute(); a; a = a.next_attribute())
        {
            juce::String attributeName, value;

            if (! text (a.name(), attributeName) || ! text (a.value(), value))
                return {};

            // juce::Identifier must not be built from an empty name. A repeated attribute keeps
            // its last value.
            if (attributeName.isNotEmpty())
                result->setAttribute (juce::Identifier (attributeName), value);
        }

        // Prepending from the last child keeps the order without walking the list each time.
        for (auto child = node.last_child(); child; child = child.previous_sibling())
        {
            const auto type = child.type();

            if (type == pugi::node_element)
            {
                auto e = element (child, depth + 1);

                if (e == nullptr)
                    return {};

                // The parent element takes over ownership of the child.
                result->prependChildElement (e.release());
            }
            else if (type == pugi::node_pcdata || type == pugi::node_cdata)
            {
                juce::String content;

                if (! text (child.value(), content))
                    return {};

                // The parse options already drop plain blank text; this also catches blank CDATA
                // and blanks written as character references, such as a lone &#32;.
                if (content.containsNonWhitespaceChars())
                    result->prependChildElement (juce::XmlElement::createTextElement (content));
            }
        }

        return result;
    }
};

SafeXml::Parsed parseBuffer (const void* data, size_t numBytes, pugi::xml_encoding encoding)
{
    SafeXml::Parsed parsed;

    if (data == nullptr || numBytes == 0)
    {
        parsed.error = "empty document";
        return parsed;
    }

    // Owns the strings the converter reads and dies on return, so the result must hold copies, not
    // pointers into it.
    pugi::xml_document document;
    const auto result = document.load_buffer (data, numBytes, parseOptions, encoding);

    if (! result)
    {
        parsed.error = juce::String (result.description()) + " at byte " + juce::String ((juce::int64) result.offset);
        return parsed;
    }

    const auto root = document.document_element();

    if (! root)
    {
        parsed.error = "no document element";
        return parsed;
    }

    Converter converter;
    parsed.xml = converter.element (root, 0);
    // Empty exactly when the conversion succeeded, since each null return in Converter sets it
    // first.
    parsed.error = converter.error;
    return parsed;
}
} // namespace

SafeXml::Parsed SafeXml::parse (const void* data, size_t numBytes)
{
    return parseBuffer (data, numBytes, pugi::encoding_auto);
}

SafeXml::Parsed SafeXml::parse (const juce::String& text)
{
    // The text is UTF-8 now, whatever encoding its declaration names.
    const auto utf8 = text.toRawUTF8();
    // The pointer belongs to the text, which outlives this call. An empty text has length 0 and is
    // reported as an empty document.
    return parseBuffer (utf8, std::strlen (utf8), pugi::encoding_utf8);
}

SafeXml::Parsed SafeXml::parse (const juce::File& file)
{
    Parsed parsed;

    if (! isRegularFile (file))
    {
        parsed.error = "no such file";
        return parsed;
    }

    // Checked before loading, so an oversized file costs no memory; one of exactly 64 MB is still
    // read.
    if (file.getSize() > maxFileSize)
    {
        parsed.error = "larger than " + juce::String (maxFileSize / (1024 * 1024)) + " MB";
        return parsed;
    }

    juce::MemoryBlock bytes;

    if (! loadRegularFile (file, bytes))
    {
        parsed.error = "can't be read";
        return parsed;
    }

    return parse (bytes.getData(), bytes.getSize());
}

} // namespace tovel
