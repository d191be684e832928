// The data-model document: objects and parameters from the element table, saved as
// "CWMP_DataModel.xml", in the default format or in the published CWMP format.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tables/tables.h"

class RuleSet;
struct SchemaMeaning;

/// Objects a data model holds, unless the element table grows with the input; later ones are not
/// written, with a message.
inline constexpr int kMaxObjects = 2000;

/// Which elements are the data model's objects and which its parameters, in element order:
/// every element without properties is an object, every other one a parameter of the first
/// object of its parent path met before it. Elements whose path is shorter than two bytes are
/// neither, and so is a parameter whose path has no separating dot. A path's separating dot is
/// its last "." not followed by "{": its parent path ends there and its own name begins. The
/// objects' paths live in the layout's `texts`; a parameter's name views the element table's
/// own last step of the path, or else `texts`.
struct ModelLayout {
  /// Indexes that lie together in the layout's `held`.
  struct IndexRange {
    const int* first = nullptr;
    const int* last = nullptr;
    const int* begin() const { return first; }
    const int* end() const { return last; }
    std::size_t size() const { return static_cast<std::size_t>(last - first); }
  };
  struct Object {
    int element = 0;              // its element row
    std::string_view path;        // its path
    std::uint16_t name_from = 0;  // where its name begins: after the separating dot, or 0
    bool refused = false;         // beyond the object cap: not written
    int parent = -1;              // the object of its parent path, or -1 when there is none
    IndexRange parameters;        // the parameters it holds, as indexes of `parameters`
    /// Whether its path has no separating dot: it has no parent path.
    bool top() const { return name_from == 0; }
    /// The path before the separating dot; empty at the top.
    std::string_view parent_path() const { return path.substr(0, top() ? 0 : name_from - 1); }
    /// The path after the separating dot; all of it at the top.
    std::string_view name() const { return path.substr(name_from); }
  };
  struct Parameter {
    int element = 0;                // its element row
    int object = -1;                // the object of its parent path, or -1 when there is none
    std::string_view name;          // the path after the separating dot, up to ".{"
    std::uint16_t parent_size = 0;  // the length of the path before the separating dot
    bool list = false;              // its path goes on with ".{": the parameter is a list
    bool held = false;              // its object is one the cap did not refuse
  };
  std::vector<Object> objects;  // the objects the cap refused follow all the others
  std::vector<Parameter> parameters;
  std::vector<int> held;  // the parameters of each object in turn, which its `parameters` views
  TextStore texts;        // the objects' paths, and the names the element table does not keep

  ModelLayout() = default;
  // The objects view `held`: a move keeps its storage, a copy would not.
  ModelLayout(const ModelLayout&) = delete;
  ModelLayout& operator=(const ModelLayout&) = delete;
  ModelLayout(ModelLayout&&) = default;
  ModelLayout& operator=(ModelLayout&&) = default;
};

/// Lays out the data model of `elements`; the first object beyond the cap prints the message.
ModelLayout lay_out_model(const ElementTable& elements);

/// Builds the data model laid out in `layout`, data types translated by `rules`, and saves it;
/// reports a failed save.
void write_data_model(const ElementTable& elements, const ModelLayout& layout,
                      const RuleSet& rules);
/// Builds the data model in the published CWMP format and saves it; tells each change and
/// omission that the format asks for on standard error.
void write_standard_data_model(const ElementTable& elements, const ModelLayout& layout,
                               const RuleSet& rules, const SchemaMeaning& meaning);
