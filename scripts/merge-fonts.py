#!/usr/bin/env python3
"""Merges the subset web fonts of one family and weight into one TrueType file.

Qt takes one file per family and weight, while the font package ships each weight as several
.woff2 subsets (latin, latin-ext, arabic). Usage: merge-fonts.py OUT.ttf IN.woff2 [IN.woff2 ...]
"""
import os
import sys
import tempfile

from fontTools import merge, ttLib


def main(argv):
    if len(argv) < 3:
        sys.exit("usage: merge-fonts.py OUT.ttf IN.woff2 [IN.woff2 ...]")
    out, inputs = argv[1], argv[2:]
    with tempfile.TemporaryDirectory() as tmp:
        plain = []
        for i, path in enumerate(inputs):
            font = ttLib.TTFont(path)
            font.flavor = None
            target = os.path.join(tmp, f"{i}.ttf")
            font.save(target)
            plain.append(target)
        merged = merge.Merger().merge(plain)
        merged.save(out)


if __name__ == "__main__":
    main(sys.argv)
