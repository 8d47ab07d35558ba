#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** True when the file lies somewhere inside the folder: what juce::File::isAChildOf answers, but
    without its recursion (one call per path level), so a path of many thousand levels from a
    state or a sample map can neither overflow the stack nor take quadratic time. Both paths are
    already normalised by juce::File, so an ancestor is a prefix that ends at a separator.
    [any thread] */
inline bool isInsideFolder (const juce::File& file, const juce::File& folder)
{
    const auto& path = file.getFullPathName();
    const auto& root = folder.getFullPathName();

    if (root.isEmpty() || path.length() <= root.length())
        return false;

    const auto head = path.substring (0, root.length());

    if (juce::File::areFileNamesCaseSensitive() ? head != root : ! head.equalsIgnoreCase (root))
        return false;

    return root.endsWithChar (juce::File::getSeparatorChar()) || path[root.length()] == juce::File::getSeparatorChar();
}

/** Moves source over target (same folder, or at least the same volume) in one step of the file
    system: afterwards the target is the old file or the new one, never missing or half written.
    False when the system cannot; both files then stay as they were. juce::File's moves are not
    this: they delete the target first, or fall back to deleting it and copying.
    [any thread] */
bool replaceFileAtomically (const juce::File& source, const juce::File& target);

/** True only for a regular file. A path from a state, a preset or a sample map may name a FIFO
    (opening it for reading blocks until a writer comes), a device (/dev/zero never ends) or a
    directory, and juce::File::existsAsFile() says yes to the first two. The path is checked with
    stat, then opened without blocking and checked once more on the open descriptor, so a swap
    between the two checks cannot hang the caller either.
    [any thread] */
bool isRegularFile (const juce::File& file);

/** A stream over the file, or null when it is not a regular file or cannot be opened: what every
    loader of a path that came from outside input opens it with.
    [any thread] may allocate */
std::unique_ptr<juce::FileInputStream> openRegularFile (const juce::File& file);

/** The whole file into target, false (target left empty) when it is not a regular file or cannot
    be read: juce::File::loadFileAsData for paths that came from outside input.
    [any thread] may allocate */
bool loadRegularFile (const juce::File& file, juce::MemoryBlock& target);

/** The text of a regular file read as the toolkit reads a file's text (byte-order marks, bytes
    that are no UTF-8); false, with an empty text, for anything else. */
bool loadRegularFileAsText (const juce::File& file, juce::String& text);

} // namespace tovel
