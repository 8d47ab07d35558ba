#!/usr/bin/env python3
"""Writes JUCE's binary value-tree format (ValueTree::writeToStream) from an XML file, the way
the engine stores its embedded trees, so that dictionaries are trained on the bytes they will
compress. Attribute values that read as integers become int values, other numbers doubles,
anything else text: as the engine's own trees hold them.

    value_tree_binary.py input.xml output.bin
"""

import re
import struct
import sys
import xml.etree.ElementTree as ET

MARKER_INT = 1
MARKER_DOUBLE = 4
MARKER_STRING = 5

INT_PATTERN = re.compile(r"^-?(0|[1-9][0-9]{0,9})$")
DOUBLE_PATTERN = re.compile(r"^-?[0-9]+\.[0-9]+$")


def compressed_int(value):
    """JUCE's OutputStream::writeCompressedInt: a byte count (0x80 set for negatives), then the
    magnitude's bytes, least significant first, without leading zero bytes."""
    magnitude = abs(value)
    data = b""
    while magnitude:
        data += bytes([magnitude & 0xFF])
        magnitude >>= 8
    return bytes([len(data) | (0x80 if value < 0 else 0)]) + data


def string(text):
    return text.encode("utf-8") + b"\0"


def var(text):
    if INT_PATTERN.match(text) and -2**31 <= int(text) < 2**31:
        return compressed_int(5) + bytes([MARKER_INT]) + struct.pack("<i", int(text))
    if DOUBLE_PATTERN.match(text):
        return compressed_int(9) + bytes([MARKER_DOUBLE]) + struct.pack("<d", float(text))
    encoded = string(text)
    return compressed_int(len(encoded) + 1) + bytes([MARKER_STRING]) + encoded


def tree(element):
    out = string(element.tag) + compressed_int(len(element.attrib))
    for name, value in element.attrib.items():
        out += string(name) + var(value)
    children = list(element)
    out += compressed_int(len(children))
    for child in children:
        out += tree(child)
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root = ET.parse(sys.argv[1]).getroot()
    with open(sys.argv[2], "wb") as f:
        f.write(tree(root))


if __name__ == "__main__":
    main()
