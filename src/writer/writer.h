// The data-model document: objects and parameters from the element table, saved as
// "CWMP_DataModel.xml".
#pragma once

#include <libxml/tree.h>

#include <string>

/// Builds the data model from `st_El` and saves it; reports a failed save.
void Trans_DM();
/// Builds the `syntax` child of `param` from the properties of element `index`.
void CWMP_param_add_syntax(int index, xmlNode* param, int list);
/// Cuts `path` at its separating dot and appends `param` to the first object of that path;
/// false when no object has it (the caller still owns `param`).
bool CWMP_find_obj_add_param(std::string& path, xmlNode* param);
/// Position of the last "." of `path` not followed by "{", or npos.
std::size_t Separating_dot(const std::string& path);
