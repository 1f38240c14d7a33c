#!/usr/bin/env python3
# Prints the ranges of the column-width table of shell/pick_text.cc from the
# Unicode data of the Python that runs it: width 0 for combining and format
# characters (general categories Mn, Me, Cf, and the medial and final Hangul
# jamo), width 2 for East Asian wide and fullwidth ones.
import sys
import unicodedata

def unassigned(cp):
    return unicodedata.category(chr(cp)) == "Cn"

# Runs of code points that pass the test; an unassigned code point between
# two that pass joins their runs, which keeps the table short.
def ranges(test):
    out, start, last = [], None, None
    for cp in range(0x110000):
        if unassigned(cp) and not test(cp):
            continue
        if test(cp):
            if start is None:
                start = cp
            last = cp
        elif start is not None:
            out.append((start, last))
            start = None
    if start is not None:
        out.append((start, last))
    return out

def zero(cp):
    if cp == 0xAD:
        return False
    if 0x1160 <= cp <= 0x11FF or 0xD7B0 <= cp <= 0xD7FF:
        return True
    return unicodedata.category(chr(cp)) in ("Mn", "Me", "Cf")

def wide(cp):
    if zero(cp):
        return False
    if 0x20000 <= cp <= 0x2FFFD or 0x30000 <= cp <= 0x3FFFD:
        return True
    if unassigned(cp):
        return False
    return unicodedata.east_asian_width(chr(cp)) in ("W", "F")

def emit(name, rs):
    print("// %d ranges" % len(rs))
    print("constexpr CodeRange %s[] = {" % name)
    line = " "
    for a, b in rs:
        item = " {0x%X, 0x%X}," % (a, b)
        if len(line) + len(item) > 79:
            print(line)
            line = " "
        line += item
    print(line)
    print("};")

print("// Unicode %s" % unicodedata.unidata_version)
emit("kZeroWidth", ranges(zero))
emit("kDoubleWidth", ranges(wide))
