// The report of --check: what the run met, as findings on standard error, and the exit status
// that sums them up.
#pragma once

#include <cstdio>
#include <string>

class ElementTable;
class RuleSet;
class SchemaSet;
struct ModelLayout;

/// Notes the naming mode that the rule files put in force.
void note_naming_mode(const RuleSet& rules);
/// Counts the attribute declarations of the loaded schemas, while their trees exist.
void count_attribute_declarations(const SchemaSet& schemas);
/// Notes that the walk found no declaration of the root element `root` from the main schema
/// `main_schema`.
void note_root_not_declared(const std::string& root, const std::string& main_schema);
/// Finds the parameter names that repeat within an object and the object paths that repeat in
/// the data model laid out in `layout`, with the schema paths of the elements behind them.
void find_duplicates(const ElementTable& elements, const ModelLayout& layout);
/// Finds the object names of the default data model laid out in `layout` that its own schema,
/// cwmp-datamodel.xsd, refuses (a line break in a path), once the model has been written.
void find_invalid_names(const ModelLayout& layout);

/// Writes one "check: KIND: DETAILS" line per finding and the summary line to `out`; returns the
/// exit status: 1 when the run stopped or an output was not written, else 2 when a problem was
/// found, else 0.
int report_check(FILE* out);
