#!/usr/bin/env python3
"""Reads JUCE's binary value-tree format on its own (no JUCE) and prints each tree's type,
then its properties as "name type", indented by depth. Used to check the plug-in state chunk
from outside the code that writes it."""

import struct
import sys

VAR_TYPES = {1: "int", 2: "true", 3: "false", 4: "double", 5: "string", 6: "int64", 7: "array", 8: "binary", 9: "undefined"}


def read_compressed_int(data, pos):
    size = data[pos]
    pos += 1
    negative = size & 0x80
    size &= 0x7F
    value = int.from_bytes(data[pos:pos + size], "little") if size else 0
    return (-value if negative else value), pos + size


def read_string(data, pos):
    end = data.index(0, pos)
    return data[pos:end].decode("utf-8"), end + 1


def read_var(data, pos):
    length, pos = read_compressed_int(data, pos)
    marker = data[pos]
    kind = VAR_TYPES.get(marker, "unknown")
    if kind in ("true", "false"):
        kind = "bool"
    return kind, pos + length


def read_tree(data, pos, depth, out):
    type_name, pos = read_string(data, pos)
    out.append("  " * depth + type_name)
    num_props, pos = read_compressed_int(data, pos)
    for _ in range(num_props):
        name, pos = read_string(data, pos)
        kind, pos = read_var(data, pos)
        out.append("  " * (depth + 1) + name + " " + kind)
    num_children, pos = read_compressed_int(data, pos)
    for _ in range(num_children):
        pos = read_tree(data, pos, depth + 1, out)
    return pos


def main():
    data = open(sys.argv[1], "rb").read()
    out = []
    read_tree(data, 0, 0, out)
    print("\n".join(out))


if __name__ == "__main__":
    main()
