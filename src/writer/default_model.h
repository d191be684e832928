// The data model in the default format: what its tests call beside writer/writer.h.
#pragma once

#include "writer/xml_writer.h"

class ElementTable;
class RuleSet;

/// For tests (the default format writes each parameter's syntax with it): writes the `syntax`
/// element of a parameter from the properties of element `index`.
void add_syntax(const ElementTable& elements, const RuleSet& rules, int index, XmlWriter& out,
                int list);
