// The data-model document: objects and parameters from the element table, saved as
// "CWMP_DataModel.xml".
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Builds the data model from `st_El` and saves it; reports a failed save.
void Trans_DM();
/// Builds the data model in the published CWMP format from `st_El` and saves it; tells each
/// change and omission that the format asks for on standard error.
void Trans_DM_standard();
/// A name as the published format spells it: "-" and "_" removed, the first letter and the
/// letter after each removed character in upper case.
std::string Standard_name(std::string_view name);
/// Whether `name` may name an object (one path component) or a parameter in the published format.
bool Is_standard_name(std::string_view name);
/// The published format's data type for a data-model type name, or null when it has none.
const char* Standard_data_type(std::string_view name);
/// What the syntax of a parameter holds: its data-model type (null when no type property
/// translates), the enumerations and the maximum length written under it. The texts view the
/// element table and are NUL-terminated.
struct Syntax_content {
  const std::string* type = nullptr;
  std::vector<std::string_view> enumerations;
  std::optional<std::string_view> max_length;
};

/// Judges the properties of element `index` into the content of its `syntax`.
Syntax_content Param_syntax(int index);
/// Whether the data model writes a data-type element for `content` (its type names an element).
bool Writes_data_type(const Syntax_content& content);
/// Builds the `syntax` child of `param` from the properties of element `index`.
void CWMP_param_add_syntax(int index, xmlNode* param, int list);
/// Cuts `path` at its separating dot and appends `param` to the first object of that path;
/// false when no object has it (the caller still owns `param`).
bool CWMP_find_obj_add_param(std::string& path, xmlNode* param);
/// Position of the last "." of `path` not followed by "{", or npos.
std::size_t Separating_dot(const std::string& path);
