#!/usr/bin/env python3
"""Writes a large printing-service schema set into a directory.

The set has FILES schemas included by PrintService.xsd (with 0, every definition is in
PrintService.xsd itself), about ELEMENTS element particles in ELEMENTS/4 named complex types,
each defined in a file far from the one that uses it, nested in chains CHAIN deep (50), with
enumerations of WIDTH keywords (60), unions and restriction chains for the leaves.

With --one-enum, the set is one file: USERS elements of one simple type, an enumeration of
WIDTH keywords (a type read once for all the elements that use it).

usage: generate.py DIR [ELEMENTS] [FILES] [CHAIN] [WIDTH]
       generate.py DIR --one-enum USERS WIDTH
"""
import os
import sys

XS = 'xmlns:xs="http://www.w3.org/2001/XMLSchema"'


def schema(body):
    return '<?xml version="1.0" encoding="UTF-8"?>\n<xs:schema %s>\n%s</xs:schema>\n' % (XS, body)


def one_enum(out, users, width):
    facets = ''.join('<xs:enumeration value="keyword-%d"/>' % v for v in range(width))
    users_body = ''.join('<xs:element name="Value%d" type="Wide"/>' % u for u in range(users))
    body = ('<xs:simpleType name="Wide"><xs:restriction base="xs:NMTOKEN">%s</xs:restriction>'
            '</xs:simpleType>\n<xs:element name="PrintServices"><xs:complexType><xs:sequence>%s'
            '</xs:sequence></xs:complexType></xs:element>\n' % (facets, users_body))
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'PrintService.xsd'), 'w') as f:
        f.write(schema(body))
    with open(os.path.join(out, 'Translation_rules.txt'), 'w') as f:
        f.write('string-->string\nNMTOKEN-->string\n')


def main():
    out = sys.argv[1]
    if len(sys.argv) > 2 and sys.argv[2] == '--one-enum':
        one_enum(out, int(sys.argv[3]), int(sys.argv[4]))
        return
    elements = int(sys.argv[2]) if len(sys.argv) > 2 else 6000
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    chain = int(sys.argv[4]) if len(sys.argv) > 4 else 50
    width = int(sys.argv[5]) if len(sys.argv) > 5 else 60
    types = max(1, elements // 4)
    simple = max(8, types // 8)
    os.makedirs(out, exist_ok=True)
    bodies = [[] for _ in range(max(files, 1))]

    def home(i):  # the file that defines type i: far from its user
        return (i * 17 + files // 2) % files if files else 0

    for s in range(simple):
        kind = s % 4
        if kind == 0:  # long enumeration
            facets = ''.join('<xs:enumeration value="keyword-%d-%d"/>' % (s, v) for v in range(width))
            body = '<xs:restriction base="xs:NMTOKEN">%s</xs:restriction>' % facets
        elif kind == 1:  # union of enumerations and a sized string
            body = '<xs:union memberTypes="S%d S%d xs:int"/>' % (s - 1, (s + 3) % simple)
        elif kind == 2:  # restriction chain onto a sized string
            body = '<xs:restriction base="S%d"/>' % ((s + 1) % simple)
        else:
            body = ('<xs:restriction base="xs:string"><xs:maxLength value="%d"/>'
                    '<xs:pattern value="[a-z]+"/></xs:restriction>' % (s + 16))
        bodies[home(s + 7)].append('<xs:simpleType name="S%d">%s</xs:simpleType>\n' % (s, body))

    for t in range(types):
        leaves = ''.join(
            '<xs:element name="Leaf%dValue%d" type="S%d"%s/>'
            % (t, k, (t * 3 + k) % simple, ' maxOccurs="unbounded"' if k == 2 else '')
            for k in range(3))
        nxt = t + 1
        child = ('<xs:element name="Level%dNode" type="T%d" minOccurs="0" maxOccurs="unbounded"/>'
                 % (nxt, nxt)) if nxt < types and nxt % chain else '<xs:element name="Count%d" type="xs:int"/>' % t
        bodies[home(t)].append(
            '<xs:complexType name="T%d"><xs:sequence>%s%s</xs:sequence></xs:complexType>\n'
            % (t, leaves, child))

    heads = ''.join('<xs:element name="Chain%dService" type="T%d" maxOccurs="unbounded"/>' % (h, h)
                    for h in range(0, types, chain))
    includes = ''.join('<xs:include schemaLocation="Part%02d.xsd"/>\n' % f for f in range(files))
    main_body = (includes + '<xs:element name="PrintServices"><xs:complexType><xs:sequence>'
                 + heads + '</xs:sequence></xs:complexType></xs:element>\n')
    if not files:
        main_body += ''.join(bodies[0])
    with open(os.path.join(out, 'PrintService.xsd'), 'w') as f:
        f.write(schema(main_body))
    for i, body in enumerate(bodies[:files]):
        with open(os.path.join(out, 'Part%02d.xsd' % i), 'w') as f:
            f.write(schema(''.join(body)))
    with open(os.path.join(out, 'Translation_rules.txt'), 'w') as f:
        f.write('string-->string\nNMTOKEN-->string\nint-->int\n')


if __name__ == '__main__':
    main()
