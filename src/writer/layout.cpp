// Sorting the element table into the data model's objects and parameters, once for both
// writers and for --check.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "messages/messages.h"
#include "tables/tables.h"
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
  explicit Objects(ModelLayout& layout) : layout_(layout) {}

  // The first object of `parent_path`, or -1. In element order a parent path is mostly that of
  // the newest object or of one of the objects it lies in: those are compared before the paths
  // are hashed.
  int parent_of(std::string_view parent_path) const {
    for (auto near = around_.rbegin(); near != around_.rend(); ++near) {
      if (near->path == parent_path) return near->first;
    }
    const auto it = first_.find(parent_path);
    return it == first_.end() ? -1 : it->second;
  }

  void add(int element, std::string_view path) {
    const int index = static_cast<int>(layout_.objects.size());
    ModelLayout::Object& object = layout_.objects.emplace_back();
    object.element = element;
    object.path = path;
    object.name = path;
    if (const std::size_t dot = separating_dot(path); dot != std::string::npos) {
      object.parent_path = object.path.substr(0, dot);
      object.name = object.path.substr(dot + 1);
      object.parent = parent_of(object.parent_path);
    }
    if (made_ < static_cast<std::size_t>(kMaxObjects)) {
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
    const int first = first_.try_emplace(path, index).first->second;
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
  std::unordered_map<std::string_view, int> first_;
  std::vector<Near> around_;
  std::size_t made_ = 0;
  bool reported_ = false;
};

}  // namespace

ModelLayout lay_out_model(const ElementTable& elements) {
  ModelLayout layout;
  // Each element makes at most one object or parameter: room for all, touched only where used.
  layout.objects.reserve(static_cast<std::size_t>(elements.size()));
  layout.parameters.reserve(static_cast<std::size_t>(elements.size()));
  Objects objects(layout);
  for (int i = 1; i <= elements.size(); ++i) {
    const std::string_view path = elements.path[i];
    if (path.size() < 2) continue;
    if (elements.properties[i].empty()) {
      objects.add(i, path);
      continue;
    }
    const std::size_t dot = separating_dot(path);
    if (dot == std::string::npos) continue;  // the root of simple type: no model either way
    ModelLayout::Parameter& param = layout.parameters.emplace_back();
    param.element = i;
    param.parent_path = path.substr(0, dot);
    param.object = objects.parent_of(param.parent_path);
    param.name = path.substr(dot + 1);
    if (const std::size_t mark = param.name.find(".{"); mark != std::string_view::npos) {
      param.name = param.name.substr(0, mark);
      param.list = true;
    }
    if (param.object >= 0) {
      param.held = !layout.objects[static_cast<std::size_t>(param.object)].refused;
    }
  }
  // Each object's parameters in one allocation: counted first.
  std::vector<int> counts(layout.objects.size());
  for (const ModelLayout::Parameter& param : layout.parameters) {
    if (param.object >= 0) ++counts[static_cast<std::size_t>(param.object)];
  }
  for (std::size_t k = 0; k < counts.size(); ++k) layout.objects[k].parameters.reserve(counts[k]);
  for (std::size_t p = 0; p < layout.parameters.size(); ++p) {
    const int object = layout.parameters[p].object;
    if (object >= 0) {
      layout.objects[static_cast<std::size_t>(object)].parameters.push_back(static_cast<int>(p));
    }
  }
  return layout;
}
