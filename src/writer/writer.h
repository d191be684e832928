// The data-model document: objects and parameters from the element table, saved as
// "CWMP_DataModel.xml", in the default format or in the published CWMP format.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class ElementTable;
class RuleSet;

/// Objects a data model holds; later ones are not written, with a message.
inline constexpr int kMaxObjects = 2000;

/// Builds the data model from `elements`, data types translated by `rules`, and saves it;
/// reports a failed save.
void write_data_model(const ElementTable& elements, const RuleSet& rules);
/// Builds the data model in the published CWMP format and saves it; tells each change and
/// omission that the format asks for on standard error.
void write_standard_data_model(const ElementTable& elements, const RuleSet& rules);

/// Position of the last "." of `path` not followed by "{", or npos: where a parameter's name
/// begins and its object's path ends.
std::size_t separating_dot(std::string_view path);
