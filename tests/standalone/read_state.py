#!/usr/bin/env python3
"""Prints the parameters of the plug-in state that the standalone program
saved in its settings file, one "id value" per line.

usage: read_state.py SETTINGS_FILE
"""

import struct
import sys
import xml.etree.ElementTree as ET

# The framework's own base-64: its alphabet, bits taken least significant first.
ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode_memory_block(text):
    size_text, _, chars = text.partition(".")
    size = int(size_text)
    bits = 0
    for i, ch in enumerate(chars):
        bits |= ALPHABET.index(ch) << (6 * i)
    return (bits & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


settings = ET.parse(sys.argv[1]).getroot()
encoded = next(v.get("val") for v in settings.iter("VALUE") if v.get("name") == "filterState")
blob = decode_memory_block(encoded)
if blob[:4] != b"VC2!":
    sys.exit("not a state blob")
length = struct.unpack("<I", blob[4:8])[0]
state = ET.fromstring(blob[8:8 + length].rstrip(b"\0").decode("utf-8"))
for param in state.iter("PARAM"):
    print(param.get("id"), param.get("value"))
