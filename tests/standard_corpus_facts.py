"""Figures of a data model written with --standard, and the checks the corpus test makes of it.

Usage: standard_corpus_facts.py MODEL
Prints one line of figures; exits 1, naming each check that fails, when the model holds a
placeholder description or a forced notification, a citation without its reference, more
than 65 data types, fewer than 2,000 parameters with value lists, no ranges of hours, minutes
and job priorities, a model other than PrintService:1.0, or more than 5 MB.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

DM = "{urn:broadband-forum-org:cwmp:datamodel-1-9}"
FALLBACK = "The schema element "
MAX_BYTES = 5 * 1000 * 1000
MAX_DATA_TYPES = 65  # one for each distinct value set of the schema
BIBREF = re.compile(r"\{\{bibref\|([^}|]+)\}\}")


def main(path):
    size = os.path.getsize(path)
    root = ET.parse(path).getroot()
    model = root.find("model")
    objects = model.findall("object")
    parameters = model.findall("parameter") + [p for o in objects for p in o.findall("parameter")]
    items = objects + parameters
    descriptions = [(i.findtext("description") or "") for i in items]
    placeholders = sum(1 for d in descriptions if d.startswith("Write a description"))
    fallback = sum(1 for d in descriptions if d.startswith(FALLBACK))
    counts = sum(1 for d in descriptions if d == "{{numentries}}")
    documented = len(descriptions) - fallback - counts
    forced = sum(1 for p in parameters if p.get("activeNotify") == "forceEnabled")
    inline = sum(1 for p in parameters if p.find("syntax/*/enumeration") is not None)
    referred = sum(1 for p in parameters if p.find("syntax/dataType[@ref]") is not None)
    data_types = root.findall("dataType")
    ranges = {}
    for o in objects:
        for p in o.findall("parameter"):
            r = p.find("syntax/*/range")
            if r is not None:
                ranges.setdefault(p.get("name"), set()).add(
                    (r.get("minInclusive"), r.get("maxInclusive")))
    ranged = sum(1 for p in parameters if p.find("syntax/*/range") is not None)
    texts = descriptions + [(d.findtext("description") or "") for d in data_types]
    cited = [m.group(1) for t in texts for m in BIBREF.finditer(t)]
    references = [r.get("id") for r in root.findall("bibliography/reference")]
    patterns = sum(len(p.findall("syntax/*/pattern")) for p in parameters) + sum(
        len(d.findall("*/pattern")) for d in data_types)
    tables = [o for o in objects if o.get("maxEntries") != "1"]
    keyed = sum(1 for o in tables if o.find("uniqueKey") is not None)
    units = sum(1 for p in parameters if p.find("syntax/*/units") is not None)
    print("model %s: %d bytes, %d objects, %d parameters; descriptions: %d from the schema, "
          "%d fallback, %d counts; value lists: %d inline, %d through %d data types; "
          "%d ranges; %d forced notifications; %d citations of %d references; "
          "%d patterns; %d of %d tables keyed; %d units"
          % (model.get("name"), size, len(objects), len(parameters), documented, fallback,
             counts, inline, referred, len(data_types), ranged, forced, len(cited),
             len(set(cited)), patterns, keyed, len(tables), units))

    failures = []
    for missing in sorted(set(cited) - set(references)):
        failures.append("citation %s without a reference" % missing)
    if len(data_types) > MAX_DATA_TYPES:
        failures.append("%d data types, more than %d" % (len(data_types), MAX_DATA_TYPES))
    if placeholders:
        failures.append("%d placeholder descriptions" % placeholders)
    if forced:
        failures.append("%d parameters force notification" % forced)
    if inline + referred < 2000:
        failures.append("only %d parameters with value lists" % (inline + referred))
    for name, bounds in (("Hour", ("0", "23")), ("Minute", ("0", "59")),
                         ("Priority", ("1", "100"))):
        if bounds not in ranges.get(name, set()):
            failures.append("no range %s-%s of %s" % (bounds[0], bounds[1], name))
    if model.get("name") != "PrintService:1.0":
        failures.append("model %s, not PrintService:1.0" % model.get("name"))
    if size > MAX_BYTES:
        failures.append("%d bytes, more than %d" % (size, MAX_BYTES))
    for failure in failures:
        print("check failed: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
