#!/usr/bin/python3
"""Checks a document's text against the line layout that line-oriented readers rely on, and
reports what such a reader would see: glyph names (read the way those readers read them: quotes
stripped, a doubled backslash made single), Unicode values and the number of node lines.

Usage: check_layout.py FILE  ->  prints JSON {"errors": [...], "glyphs": [...], "unicodes": [...], "nodes": N}
"""
import json
import re
import sys

ENTRY = re.compile(r'^("(?:[^"\\]|\\.)*"|[A-Za-z0-9._\-]+) = (.*)$')
NODE = re.compile(r'^"-?\d+(\.\d+)? -?\d+(\.\d+)? (LINE|CURVE|QCURVE|OFFCURVE)( SMOOTH)?( \{.*\})?",?$')
NUMBER_WITH_EXPONENT = re.compile(r'(?<![A-Za-z0-9_."])-?\d+(\.\d+)?[eE][-+]?\d+(?![A-Za-z0-9_."])')


def unquote_name(v):
    v = v.rstrip(';')
    if v.startswith('"') and v.endswith('"'):
        v = v[1:-1]
    return v.replace('\\\\', '\\')


def main(path):
    data = open(path, 'rb').read()
    errors = []
    glyphs, unicodes = [], []
    nodes = 0
    if not data.startswith(b'{\n'):
        errors.append('first line is not "{"')
    if not data.endswith(b'}\n'):
        errors.append('last line is not "}"')
    if b'\r' in data:
        errors.append('carriage return in the text')
    text = data.decode('utf-8')
    stack = []  # keys of open collections
    for no, line in enumerate(text.split('\n')[:-1], start=1):
        if line[:1] in (' ', '\t'):
            errors.append('%d: indented' % no)
        if not line.startswith('unicode = ') and NUMBER_WITH_EXPONENT.search(re.sub(r'"(?:[^"\\]|\\.)*"', '""', line)):
            errors.append('%d: number with an exponent' % no)
        if re.search(r'= \(\);$', line):
            errors.append('%d: one-line empty list' % no)
        if line in ('}', '};', '},', ')', ');', '),'):
            if stack:
                stack.pop()
            continue
        if stack and stack[-1] == 'nodes':
            nodes += 1
            if not NODE.match(line):
                errors.append('%d: node line %r' % (no, line))
            continue
        m = ENTRY.match(line)
        if m:
            key, value = m.group(1), m.group(2)
            if value in ('(', '{'):
                stack.append(key)
            elif not value.endswith(';'):
                errors.append('%d: entry without ";"' % no)
            if key == 'glyphname' and len(stack) >= 2 and stack[-2] == 'vezozu':
                glyphs.append(unquote_name(value))
            if key == 'unicode' and len(stack) >= 2 and stack[-2] == 'vezozu':
                unicodes.append(value.rstrip(';').strip('"'))
            continue
        if line in ('{', '('):
            stack.append('{' if line == '{' else '(')
            continue
        # An element line of an array: a scalar, optionally followed by a comma.
        if line.endswith('{') or line.endswith('('):
            errors.append('%d: unexpected opening %r' % (no, line))
    if stack:
        errors.append('unclosed: %r' % stack)
    json.dump({'errors': errors, 'glyphs': glyphs, 'unicodes': unicodes, 'nodes': nodes}, sys.stdout)


if __name__ == '__main__':
    main(sys.argv[1])
