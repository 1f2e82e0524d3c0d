#!/usr/bin/env python3
"""Writes Sample.<version>[z].bxml from the binary XML layouts, independently of the engine's writer.

Strings are stored in an order of their own and values at odd offsets, so the files test what the
engine's writer never produces. Run from this folder: python3 make_fixtures.py
"""
import struct
import zlib

NONE, STRING, BINARY, INT, UINT, FLOAT, DOUBLE, VECTOR, MATRIX, VECTOR2, VECTOR3C, BOOL, QUATERNION = range(13)

# (name, type, value, attributes (all strings), children)
DOC = ("Level", NONE, None, [("name", "Demo")], [
    ("_Object", NONE, None, [("name", "Spider"), ("type", "VX.Data.Level.CharacterEntityData")], [
        ("Blob", BINARY, b"\xde\xad\x01", [], []),
        ("Health", FLOAT, [100.0, -2.5], [], []),
        ("Count", INT, [-7], [], []),
        ("Text", STRING, "abc", [], []),
        ("Flags", BOOL, [1, 0], [], []),
        ("Pos", VECTOR3C, [1.0, 2.0, 3.0], [], []),
        ("Big", DOUBLE, [0.1], [], []),
    ]),
    ("_Object", NONE, None, [("name", "Web"), ("type", "VX.Data.Level.MarkerEntityData")], []),
    ("Empty", NONE, None, [], []),
])


def texts(tag, out):
    name, vtype, value, attribs, children = tag
    out.append(name)
    if vtype == STRING:
        out.append(value)
    for a, v in attribs:
        out += [a, v]
    for c in children:
        texts(c, out)


def encode_value(vtype, value):
    if vtype == BINARY:
        return value, len(value)
    fmt = {FLOAT: ">f", INT: ">i", BOOL: ">i", DOUBLE: ">d", VECTOR3C: ">f"}[vtype]
    data = b"".join(struct.pack(fmt, v) for v in value)
    count = len(value) // 3 if vtype == VECTOR3C else len(value)
    return data, count


def build(version, compress):
    strings = []
    texts(DOC, strings)
    unique = sorted(set(strings), key=lambda s: (-len(s), s))   # any order is allowed
    sid = {s: i for i, s in enumerate(unique)}

    # Tag records in breadth-by-blocks order: each tag's children follow as one block.
    order = [DOC]
    first_child = {}
    first_attrib = {}
    attribs = []
    i = 0
    while i < len(order):
        tag = order[i]
        first_child[i] = len(order)
        first_attrib[i] = len(attribs)
        attribs += tag[3]
        order += tag[4]
        i += 1

    binary = b""
    value_index = {}
    for i, tag in enumerate(order):
        vtype, value = tag[1], tag[2]
        if vtype in (NONE, STRING):
            continue
        data, count = encode_value(vtype, value)
        value_index[i] = (len(binary), count)
        binary += data

    string_block = b"".join(s.encode() + b"\0" for s in unique)
    body = string_block + binary
    for a, v in attribs:
        if version >= 1004:
            body += struct.pack(">iiihH", sid[a], sid[v], 0, STRING, 0)
        elif version >= 1002:
            body += struct.pack(">iiHh", sid[a], sid[v], 0, STRING)
        else:
            body += struct.pack(">ii", sid[a], sid[v])
    for i, tag in enumerate(order):
        name, vtype, value, tag_attribs, children = tag
        if vtype == STRING:
            vindex, vlen = sid[value], 0
        elif vtype == NONE:
            vindex, vlen = -1, 0
        else:
            vindex, vlen = value_index[i]
        body += struct.pack(">iiihHiiii", sid[name], vindex, vlen, vtype, 0, first_child[i], len(children),
                            first_attrib[i], len(tag_attribs))

    header = struct.pack(">IhhiiiiiI", 0x4C4D5842, version, 1 if compress else 0, len(unique), len(string_block),
                         len(binary), len(attribs), len(order), 0)
    out = header
    if version >= 1003:
        out += struct.pack(">II", 2, 6) + b"extra!"   # an extension block the readers skip
    if compress:
        packed = zlib.compress(body, 6)
        out += struct.pack(">I", len(packed)) + packed
    else:
        out += body
    return out


for version in (1001, 1003, 1004):
    for compress in (False, True):
        with open("Sample.%d%s.bxml" % (version, "z" if compress else ""), "wb") as f:
            f.write(build(version, compress))
