// The data-model document: objects and parameters from the element table, saved as
// "CWMP_DataModel.xml".
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Writes XML into a string with the bytes libxml2's formatted save gives for the same tree:
/// two spaces of indent a level, childless elements as `<x/>`, and its escaping of attribute
/// values and text. Names are written as given: the caller checks them.
class XmlWriter {
 public:
  /// Unformatted, nothing is added between elements (as a dump without format).
  explicit XmlWriter(bool format = true) : format_(format) {}

  /// The XML declaration of a UTF-8 document.
  void Declaration();
  /// Opens element `name`, which must outlive its End().
  void Start(std::string_view name);
  /// Adds an attribute to the element opened last; only before its first child.
  void Attribute(std::string_view name, std::string_view value);
  /// An element holding only `text`.
  void Text_element(std::string_view name, std::string_view text);
  /// Closes the element opened last.
  void End();

  /// Makes room for `bytes` in all, so that a long document is not copied as it grows.
  void Reserve(std::size_t bytes) { out_.reserve(bytes); }
  const std::string& bytes() const { return out_; }

 private:
  void Open_parent();
  void Indent();
  void Escaped(std::string_view text, const bool* special);

  bool format_;
  bool tag_open_ = false;  // the newest start tag still lacks its ">"
  std::vector<std::string_view> open_;
  std::string out_;
};

/// Objects a data model holds; later ones are not written, with a message.
inline constexpr int kMaxObjects = 2000;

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
/// Writes the `syntax` element of a parameter from the properties of element `index`.
void CWMP_param_add_syntax(int index, XmlWriter& out, int list);
/// Cuts `path` at its separating dot and adds parameter `index` to the first object of that
/// path; false when no object has it.
bool CWMP_find_obj_add_param(std::string& path, int index);
/// Position of the last "." of `path` not followed by "{", or npos.
std::size_t Separating_dot(const std::string& path);
