#!/usr/bin/python3
"""Compares the element paths of xsd2cwmp --complete with those a complete XML Schema processor
(python3-xmlschema) expands from the same root.

Usage: complete_paths.py BINARY SOURCE_DIR WORK_DIR [MAIN_SCHEMA [ROOT]]

SOURCE_DIR's files are copied into WORK_DIR (emptied first), an empty Naming_Optimize.txt is put
beside them so that paths keep the schema's names, and BINARY runs there with --complete. The
element list, without its instance marks, must be the list of paths that xmlschema expands:
every particle, each substitution group member after its head (abstract heads left out, block
honoured), an element whose declaration or type is already being expanded listed but not
expanded again, and after each element the attributes of its type (below it, or beside it
named after both when it holds a simple value; xsi:*, xml:lang and wildcards left out). Exit
status 0 when both agree, 1 with the first differences, 77 when xmlschema
is missing.
"""
import os
import shutil
import subprocess
import sys

try:
    import xmlschema
    from xmlschema.validators import XsdAnyElement, XsdElement, XsdGroup
except ImportError:
    print("python3-xmlschema is not installed")
    sys.exit(77)


XML = "http://www.w3.org/XML/1998/namespace"
XSI = "http://www.w3.org/2001/XMLSchema-instance"


def local(name):
    return name.split("}")[-1] if name else name


def block_of(element):
    block = element.block if isinstance(element.block, str) else " ".join(element.block or ())
    return block.split()


def blocks_substitution(element):
    return "substitution" in block_of(element) or "#all" in block_of(element)


def blocked(member, head):
    """Whether the head's block keeps out `member`, whose type derives from the head's by a
    method it names."""
    block = block_of(head)
    methods, xsd_type = set(), member.type
    while xsd_type is not None and xsd_type is not head.type:
        methods.add(getattr(xsd_type, "derivation", None))
        xsd_type = getattr(xsd_type, "base_type", None)
    if xsd_type is None:
        return False
    return any(m in block or "#all" in block for m in methods if m in ("extension", "restriction"))


class Expansion:
    def __init__(self):
        self.paths = []
        self.substituted = set()  # paths at or below a place that a substitution group fills
        self.active = []  # the declarations, types and groups being expanded
        self.in_group = 0

    def element(self, element, path, by_reference):
        target = element.ref if element.ref is not None else element
        placed = [] if target.abstract else [target]
        if by_reference and not blocks_substitution(target):
            placed += [m for m in target.iter_substitutes() if not blocked(m, target)]
        group = len(placed) > 1 or placed != [target]
        self.in_group += group
        for decl in placed:
            child = path + "." + local(decl.name) if path else local(decl.name)
            self.paths.append(child)
            if self.in_group:
                self.substituted.add(child)
            if decl.parent is None and any(a is decl for a in self.active):
                continue  # a global declaration met inside itself
            self.active.append(decl)
            self.type(decl.type, child)
            self.active.pop()
            self.attributes(decl, child, path)
        self.in_group -= group

    def attributes(self, decl, path, parent):
        """The attributes of the type of `decl` as parameters: below `path` when the element has
        element or empty content, beside it at `parent`, named after both, when it holds a
        simple value. xsi:*, xml:lang and wildcards are left out."""
        xsd_type = decl.type
        if not xsd_type.is_complex():
            return
        simple = xsd_type.has_simple_content()
        for name, attribute in xsd_type.attributes.items():
            if name is None or name.startswith("{%s}" % XSI) or name == "{%s}lang" % XML:
                continue
            if getattr(attribute, "use", None) == "prohibited":
                continue
            if simple:
                self.paths.append(parent + "." + local(decl.name) + local(name))
            else:
                self.paths.append(path + "." + local(name))

    def type(self, xsd_type, path):
        if not xsd_type.is_complex() or xsd_type.has_simple_content():
            return
        named = xsd_type.name is not None
        if named and any(a is xsd_type for a in self.active):
            return
        if named:
            self.active.append(xsd_type)
        self.group(xsd_type.content, path)
        if named:
            self.active.pop()

    def group(self, group, path):
        if group is None:
            return
        named = group.name is not None
        if named and any(a is group for a in self.active):
            return
        if named:
            self.active.append(group)
        for item in group:
            if isinstance(item, XsdGroup):
                self.group(item, path)
            elif isinstance(item, XsdElement):
                self.element(item, path, item.ref is not None)
            elif isinstance(item, XsdAnyElement):
                continue
        if named:
            self.active.pop()


def expand(main, root):
    schema = xmlschema.XMLSchema10(main, allow="local")
    root_element = next(e for name, e in schema.elements.items() if local(name) == root)
    expansion = Expansion()
    expansion.paths.append(root)
    expansion.active.append(root_element)
    expansion.type(root_element.type, root)
    expansion.attributes(root_element, root, "")
    return expansion.paths, expansion.substituted



def main():
    binary, source, work = sys.argv[1:4]
    main_schema = sys.argv[4] if len(sys.argv) > 4 else "PrintService.xsd"
    root = sys.argv[5] if len(sys.argv) > 5 else "PrintServices"
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(source, work)
    shutil.rmtree(os.path.join(work, "expected"), ignore_errors=True)
    open(os.path.join(work, "Naming_Optimize.txt"), "w").close()
    rules = os.path.join(work, "Translation_rules.txt")
    if not os.path.exists(rules):
        with open(rules, "w") as out:
            out.write("string-->string\n")
    args = [binary, "--complete", "--schema", main_schema, "--root", root]
    subprocess.run(args, cwd=work, stdout=subprocess.DEVNULL, check=True)
    with open(os.path.join(work, "Translation_element_list.txt"), encoding="utf-8") as listed:
        marked = [line.split(" ", 1)[1].rstrip("\n") for line in listed]
    theirs, substituted = expand(os.path.join(work, main_schema), root)
    # A path of 255 bytes was cut there: the other side is cut where it ends.
    ours = []
    for i, path in enumerate(marked):
        stripped = path.replace(".{i}", "")
        if len(path.encode("utf-8")) >= 252 and i < len(theirs):
            if theirs[i].startswith(stripped):
                stripped = theirs[i]
        ours.append(stripped)
    # XML Schema fixes no order among the members of a substitution group: those paths are
    # compared as a set, every other path in order.
    same = sorted(ours) == sorted(theirs) and [p for p in ours if p not in substituted] == [
        p for p in theirs if p not in substituted
    ]
    if same:
        print("%d paths, the same in both" % len(ours))
        return 0
    print("xsd2cwmp --complete: %d paths, xmlschema: %d" % (len(ours), len(theirs)))
    for i, (a, b) in enumerate(zip(ours, theirs)):
        if a != b:
            print("first difference at path %d:\n  xsd2cwmp: %s\n  xmlschema: %s" % (i + 1, a, b))
            break
    only_ours = sorted(set(ours) - set(theirs))[:10]
    only_theirs = sorted(set(theirs) - set(ours))[:10]
    for path in only_ours:
        print("  only xsd2cwmp: " + path)
    for path in only_theirs:
        print("  only xmlschema: " + path)
    return 1


if __name__ == "__main__":
    sys.exit(main())
