#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

/** A value tree as text and back, optionally compressed (copied graph nodes, preset browser data,
    graph routing data).

    The bytes are the toolkit's binary value-tree form (ValueTree::writeToStream); with compression
    they pass through a zlib stream (RFC 1950, level 9, 15-bit window). The text is the toolkit's
    memory-block text (MemoryBlock::toBase64Encoding), not RFC 4648 Base64: the byte count in
    decimal, a ".", then six bits per character, least significant bits first. Stored texts depend
    on this form and on the compression flag each caller passes.

    Decoding never trusts its input: text that is not in this form, data the chosen reader cannot
    read, and bytes whose counts or nesting cannot be real all give an invalid tree.
    [any thread] May allocate.
*/
struct ValueTreeBase64
{
    /** The tree as memory-block text, zlib-compressed when compress is true. */
    static juce::String encode (const juce::ValueTree& tree, bool compress);

    /** The tree of a text made by encode with the same flag, or an invalid tree; compressed data
        that inflates past maxInflatedBytes is refused. */
    static juce::ValueTree decode (const juce::String& text, bool compressed, size_t maxInflatedBytes = maxInflatedSize);

    /** Reads the toolkit's binary tree format from untrusted bytes (a host's state chunk): the
        bytes are walked first, and counts or nesting that cannot be real give an invalid tree. */
    static juce::ValueTree readBinaryTree (const void* data, size_t numBytes);

    /** Deepest nesting of trees and arrays that decode accepts. */
    static constexpr int maxNestingDepth = 512;

    /** Most trees (root and all descendants) read: each costs about a hundred bytes in memory
        but only four in the data, so a few megabytes of data could fill gigabytes. */
    static constexpr juce::int64 maxNumTrees = (juce::int64) 1 << 22;

    /** Largest inflated size decode accepts by default: a few kilobytes of compressed text can
        inflate to gigabytes. */
    static constexpr size_t maxInflatedSize = (size_t) 256 * 1024 * 1024;
};

} // namespace tovel
