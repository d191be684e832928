// Sorting the element table into the data model's objects and parameters, once for both
// writers and for --check.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messages/messages.h"
#include "tables/tables.h"
#include "util/text.h"
#include "writer/writer.h"

namespace {

// Position of the last "." of `path` not followed by "{", or npos.
std::size_t separating_dot(std::string_view path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.' && (i + 1 == path.size() || path[i + 1] != '{')) return i;
  }
  return std::string::npos;
}

// The objects met so far, by path: the first object of each path, and the refused ones once the
// cap is reached.
class Objects {
 public:
  // `grown`: no cap on the objects (the element table grows with the input).
  Objects(ModelLayout& layout, bool grown) : layout_(layout), grown_(grown) {}

  // The first object of `parent_path`, or -1. In element order a parent path is mostly that of
  // the newest object or of one of the objects it lies in: those are compared before the paths
  // are hashed.
  int parent_of(std::string_view parent_path) const {
    for (auto near = around_.rbegin(); near != around_.rend(); ++near) {
      if (near->path == parent_path) return near->first;
    }
    return first_.find(parent_path);
  }

  void add(int element, std::string_view path) {
    const int index = static_cast<int>(layout_.objects.size());
    ModelLayout::Object& object = layout_.objects.emplace_back();
    object.element = element;
    object.path = path;
    if (const std::size_t dot = separating_dot(path); dot != std::string::npos) {
      object.name_from = static_cast<std::uint16_t>(dot + 1);
      object.parent = parent_of(object.parent_path());
    }
    if (made_ < static_cast<std::size_t>(kMaxObjects) || grown_) {
      ++made_;
    } else {
      object.refused = true;
      if (!reported_) {
        print_finding(Finding::kCapacity,
                      "\nerror: more than %d objects; %s and later objects are not written",
                      kMaxObjects, path.data());
        reported_ = true;
      }
    }
    const int first = first_.add(path, index);
    // The newest object and those whose paths begin its own, which it lies in.
    while (!around_.empty() &&
           path.compare(0, around_.back().path.size(), around_.back().path) != 0) {
      around_.pop_back();
    }
    around_.push_back({path, first});
  }

 private:
  struct Near {
    std::string_view path;
    int first;  // the first object of the path
  };
  ModelLayout& layout_;
  FirstByText<int, -1> first_;  // the first object of each path
  std::vector<Near> around_;
  std::size_t made_ = 0;
  bool grown_;
  bool reported_ = false;
};

}  // namespace

ModelLayout lay_out_model(const ElementTable& elements) {
  ModelLayout layout;
  // Each element makes at most one object or parameter: room for all, touched only where used.
  layout.objects.reserve(static_cast<std::size_t>(elements.size()));
  layout.parameters.reserve(static_cast<std::size_t>(elements.size()));
  Objects objects(layout, elements.grows_with_input());
  PathReader paths(elements);
  for (int i = 1; i <= elements.size(); ++i) {
    const std::string_view path = paths.read(i);
    if (path.size() < 2) continue;
    if (elements.properties[i].empty()) {
      objects.add(i, layout.texts.store(path));
      continue;
    }
    const std::size_t dot = separating_dot(path);
    if (dot == std::string::npos) continue;  // the root of simple type: no model either way
    ModelLayout::Parameter& param = layout.parameters.emplace_back();
    param.element = i;
    param.parent_size = static_cast<std::uint16_t>(dot);
    param.object = objects.parent_of(path.substr(0, dot));
    std::string_view name = path.substr(dot + 1);
    if (const std::size_t mark = name.find(".{"); mark != std::string_view::npos) {
      name = name.substr(0, mark);
      param.list = true;
    }
    // The name is most often the element table's own last step of the path.
    const std::optional<std::string_view> kept = elements.kept_path_end(i, dot + 1);
    param.name = kept ? kept->substr(0, name.size()) : layout.texts.store(name);
    if (param.object >= 0) {
      param.held = !layout.objects[static_cast<std::size_t>(param.object)].refused;
    }
  }
  // The parameters of all objects in one array, object after object: counted first, then each
  // object's stretch filled in parameter order.
  std::vector<std::size_t> ends(layout.objects.size() + 1);
  for (const ModelLayout::Parameter& param : layout.parameters) {
    if (param.object >= 0) ++ends[static_cast<std::size_t>(param.object) + 1];
  }
  for (std::size_t k = 1; k < ends.size(); ++k) ends[k] += ends[k - 1];
  layout.held.resize(ends.back());
  for (std::size_t k = 0; k < layout.objects.size(); ++k) {
    const int* first = layout.held.data() + ends[k];
    layout.objects[k].parameters = {first, first};
  }
  for (std::size_t p = 0; p < layout.parameters.size(); ++p) {
    const int object = layout.parameters[p].object;
    if (object < 0) continue;
    ModelLayout::IndexRange& range = layout.objects[static_cast<std::size_t>(object)].parameters;
    layout.held[static_cast<std::size_t>(range.last - layout.held.data())] = static_cast<int>(p);
    ++range.last;
  }
  return layout;
}
