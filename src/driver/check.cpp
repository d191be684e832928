#include "driver/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "messages/messages.h"
#include "rules/rules.h"
#include "schema/schema.h"
#include "tables/tables.h"
#include "util/text.h"
#include "writer/writer.h"

namespace {

const char* plural(long n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

// Counts the findings that are problems and writes every finding line.
class Report {
 public:
  explicit Report(FILE* out) : out_(out) {}

  void problem(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    write(format, args);
    va_end(args);
    ++problems_;
  }
  void information(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    write(format, args);
    va_end(args);
  }
  int problems() const { return problems_; }

 private:
  // One finding, one line: a line break or other control character that a schema name brings
  // along is shown as a space.
  void write(const char* format, va_list args) __attribute__((format(printf, 2, 0))) {
    std::string text = formatted(format, args);
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    print_line(out_, "check: %s\n", text.c_str());
  }

  FILE* out_;
  int problems_ = 0;
};

// The text of a message as a finding quotes it: without the line end that some messages close
// with, and without the "error: " they open with, which the finding's kind already says.
std::string quoted(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  constexpr std::string_view kPrefix = "error: ";
  if (text.compare(0, kPrefix.size(), kPrefix) == 0) text.erase(0, kPrefix.size());
  return text;
}

bool is_file(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += ", ";
    text += part;
  }
  return text;
}

// The path of each element as the schema names it: its parent's schema path and its own name,
// without the instance marks. The parent is the element the table says begins its path: the
// walk records an element before everything inside it.
std::vector<std::string> all_schema_paths(const ElementTable& elements) {
  std::vector<std::string> paths(static_cast<std::size_t>(elements.size()) + 1);
  for (int i = 1; i <= elements.size(); ++i) {
    const int parent = elements.begun_by(i);
    std::string name(elements.schema_name[i]);
    if (name.empty()) name = elements.path_after_begun(i);
    paths[static_cast<std::size_t>(i)] =
        parent == 0 ? name : paths[static_cast<std::size_t>(parent)] + "." + name;
  }
  return paths;
}

// Element rows grouped under a key, the groups in the order their first row was met.
template <typename Key>
class Groups {
 public:
  void add(const Key& key, int row) {
    const auto [at, added] = index_.emplace(key, groups_.size());
    if (added) groups_.emplace_back(key, std::vector<int>{});
    groups_[at->second].second.push_back(row);
  }
  const std::vector<std::pair<Key, std::vector<int>>>& in_order() const { return groups_; }

 private:
  std::map<Key, std::size_t> index_;
  std::vector<std::pair<Key, std::vector<int>>> groups_;
};

// The schema paths of `rows`, each once, in order. One path of several rows is an element
// declared more than once in one content model, which no naming rule can tell apart.
std::string schema_sources(const std::vector<std::string>& schema_paths,
                           const std::vector<int>& rows) {
  std::vector<std::string> names;
  std::vector<int> times;
  for (int i : rows) {
    const auto seen = std::find(names.begin(), names.end(), schema_paths[i]);
    if (seen != names.end()) {
      ++times[seen - names.begin()];
      continue;
    }
    names.push_back(schema_paths[i]);
    times.push_back(1);
  }
  for (std::size_t n = 0; n < names.size(); ++n) {
    if (times[n] < 2) continue;
    names[n] += " (declared " + std::to_string(times[n]) +
                " times in one content model, as where a base type and the type extending it "
                "both declare it: no naming rule can separate them)";
  }
  return joined(names);
}

}  // namespace

void note_naming_mode(const RuleSet& rules) {
  const int count = rules.naming_rule_count();
  if (rules.automatic_naming()) {
    g_findings.naming = g_findings.naming_invalid.empty()
                            ? "automatic shortening (Naming_Optimize.txt not found)"
                            : "automatic shortening (Naming_Optimize.txt is invalid)";
  } else if (count == 0) {
    g_findings.naming =
        "none (Naming_Optimize.txt holds no rule; as it is present, automatic shortening is "
        "off)";
  } else {
    g_findings.naming = "rules from Naming_Optimize.txt (" + std::to_string(count) +
                        (count == 1 ? " rule" : " rules") +
                        "; as the file is present, automatic shortening is off and names without "
                        "a rule stay as they are)";
  }
}

void count_attribute_declarations(const SchemaSet& schemas) {
  int count = 0;
  for (int slot = 0; slot < schemas.size(); ++slot) {
    const xmlNode* top = schemas.root(slot);
    std::vector<const xmlNode*> pending{top};
    while (!pending.empty()) {
      const xmlNode* node = pending.back();
      pending.pop_back();
      if (is_kind(node, "attribute") && find_attribute(node, "name")) ++count;
      for (const xmlNode* c = first_element(node); c != nullptr; c = next_element(c)) {
        pending.push_back(c);
      }
    }
  }
  g_findings.attributes = count;
}

void find_duplicates(const ElementTable& elements, const ModelLayout& layout) {
  const std::vector<std::string> schema_paths = all_schema_paths(elements);

  // Objects in the order the writer makes them; the first of a path is the one that receives
  // the parameters.
  Groups<std::string_view> objects;
  for (const ModelLayout::Object& object : layout.objects) {
    if (!object.refused) objects.add(object.path, object.element);
  }
  // Parameters by (object, name), as the writer names and attaches them; one that no object
  // holds is not written.
  Groups<std::pair<int, std::string_view>> parameters;
  for (const ModelLayout::Parameter& param : layout.parameters) {
    if (param.held) parameters.add({param.object, param.name}, param.element);
  }

  for (const auto& [key, rows] : parameters.in_order()) {
    if (rows.size() < 2) continue;
    const std::string_view object = layout.objects[static_cast<std::size_t>(key.first)].path;
    g_findings.duplicate_parameters.push_back(
        std::string(key.second) + " in object " + std::string(object) + ". (" +
        std::to_string(rows.size()) + " parameters) from " + schema_sources(schema_paths, rows));
  }
  for (const auto& [path, rows] : objects.in_order()) {
    if (rows.size() < 2) continue;
    g_findings.duplicate_objects.push_back(std::string(path) + ". (" + std::to_string(rows.size()) +
                                           " objects) from " + schema_sources(schema_paths, rows));
  }
}

void note_root_not_declared(const std::string& root, const std::string& main_schema) {
  g_findings.root_not_declared = root;
  g_findings.root_schema = main_schema;
}

void find_invalid_names(const ModelLayout& layout) {
  if (!g_findings.not_written.empty()) return;
  // The output schema's object pattern, ".*\\.", matches no line feed or carriage return; a
  // step of a path that is no name (an NCName, "{i}" aside) loads in no CWMP tool. Each such name
  // is told once, with the number of objects whose path holds it.
  struct Invalid {
    std::string name;  // the path up to the end of the step that is no name
    bool line_break;
    int objects;
  };
  std::vector<Invalid> found;
  // The first step of `path` that is no name: the length of the path up to its end, or 0.
  const auto invalid_end = [](std::string_view path, bool& line_break) -> std::size_t {
    const std::size_t at = path.find_first_of("\n\r");
    line_break = at != std::string_view::npos;
    if (line_break) return std::min(path.find('.', at), path.size());
    for (std::size_t begin = 0; begin < path.size();) {
      const std::size_t end = std::min(path.find('.', begin), path.size());
      const std::string_view step = path.substr(begin, end - begin);
      if (step != "{i}" && !is_ncname(step)) return end;
      begin = end + 1;
    }
    return 0;
  };
  // The object pattern holds for objects only: a parameter's line break makes no valid name.
  const auto note = [&found, &invalid_end](std::string_view path, bool object) {
    bool line_break = false;
    const std::size_t end = invalid_end(path, line_break);
    line_break = line_break && object;
    if (end == 0) return;
    const std::string name(path.substr(0, end));
    const auto seen = std::find_if(found.begin(), found.end(),
                                   [&name](const Invalid& f) { return f.name == name; });
    if (seen != found.end()) {
      ++seen->objects;
    } else {
      found.push_back({name, line_break, 1});
    }
  };
  for (const ModelLayout::Object& object : layout.objects) {
    if (!object.refused) note(object.path, true);
  }
  for (const ModelLayout::Parameter& param : layout.parameters) {
    if (!param.held || param.object < 0) continue;
    const ModelLayout::Object& object = layout.objects[static_cast<std::size_t>(param.object)];
    bool line_break = false;
    // A parameter below an object already told adds nothing.
    if (invalid_end(object.path, line_break) != 0) continue;
    note(std::string(object.path) + "." + std::string(param.name), false);
  }
  for (const Invalid& f : found) {
    std::string details = single_line(f.name);
    if (f.line_break) {
      details += ".: a line break in the name";
      if (f.objects > 1) details += " (" + std::to_string(f.objects) + " objects with it)";
      details += "; CWMP_DataModel.xml does not validate against cwmp-datamodel.xsd";
    } else {
      details += ": no valid name (a letter or \"_\" first, then letters, digits, \"_\", \"-\")";
      if (f.objects > 1) details += " (" + std::to_string(f.objects) + " objects with it)";
      details += "; rename the element with a rule in Naming_Optimize.txt";
    }
    g_findings.invalid_names.push_back(details);
  }
}

namespace {

// The findings that end the run early or leave an output unwritten.
void report_stop(Report& report) {
  if (!g_findings.stopped.empty()) {
    report.problem("stopped: %s", quoted(g_findings.stopped).c_str());
  }
  if (!g_findings.not_written.empty()) {
    report.problem("not-written: %s", quoted(g_findings.not_written).c_str());
  }
}

// Type names that no schema defines, with the rule that would help where one would, and the
// parameters that are left without a data type.
void report_unmapped_types(Report& report) {
  for (const auto& [name, lookups] : g_findings.lookups) {
    std::string advice;
    if (g_findings.lookups_with_rule.count(name) != 0) {
      advice =
          "; it has a translation rule, but a complex-content base is always looked up in "
          "the schemas";
    } else if (const char* model_type = builtin_type_translation(name)) {
      advice = "; add the rule " + name + "-->" + model_type + " to Translation_rules.txt";
    }
    report.problem("unmapped-type: %s: %d %s%s", name.c_str(), lookups,
                   plural(lookups, "lookup", "lookups"), advice.c_str());
  }
  if (g_findings.untyped_parameters > 0) {
    report.problem("unmapped-type: %d %s left without a data type", g_findings.untyped_parameters,
                   plural(g_findings.untyped_parameters, "parameter", "parameters"));
  }
}

void report_duplicates(Report& report) {
  for (const std::string& details : g_findings.duplicate_parameters) {
    report.problem("duplicate-parameter: %s", details.c_str());
  }
  for (const std::string& details : g_findings.duplicate_objects) {
    report.problem("duplicate-object: %s", details.c_str());
  }
  for (const std::string& details : g_findings.invalid_names) {
    report.problem("invalid-name: %s", details.c_str());
  }
  const int renamed = g_findings.renamed_repeats;
  const int declarations = g_findings.repeated_declarations;
  const int merged = g_findings.merged_objects;
  if (renamed + declarations + merged > 0) {
    report.information(
        "resolved: %d %s renamed after the schema, %d second %s of one path left out, %d "
        "%s merged (see the standard: lines)",
        renamed, plural(renamed, "repeated parameter name", "repeated parameter names"),
        declarations, plural(declarations, "parameter", "parameters"), merged,
        plural(merged, "repeated object", "repeated objects"));
  }
}

void report_capacity(Report& report) {
  for (const std::string& message : g_findings.capacity) {
    report.problem("capacity: %s", quoted(message).c_str());
  }
}

// Schemas that could not be loaded, with a hint where the name shows why.
void report_not_loaded(Report& report) {
  for (const auto& [name, by] : g_findings.not_loaded) {
    std::string hint;
    const std::size_t slash = by.rfind('/');
    const std::string beside =
        slash == std::string::npos ? std::string() : by.substr(0, slash + 1) + name;
    if (is_url(name) && g_findings.network && !can_fetch(name)) {
      hint =
          "; it is a URL that this libxml2 cannot fetch (it has no client for it): map it to a "
          "local copy in an XML catalog (XML_CATALOG_FILES)";
    } else if (is_url(name) && g_findings.network) {
      hint =
          "; it is a URL that could not be fetched: map it to a local copy in an XML catalog "
          "(XML_CATALOG_FILES)";
    } else if (is_url(name)) {
      hint =
          "; it is a URL: map it to a local copy in an XML catalog (XML_CATALOG_FILES), or give "
          "--network to let the parser fetch it";
    } else if (!beside.empty() && name[0] != '/' && is_file(beside)) {
      hint = "; " + beside +
             " exists, but names are taken relative to the working directory, not to the "
             "schema that names them";
    }
    report.problem("not-loaded: %s, named by %s%s", name.c_str(), by.c_str(), hint.c_str());
  }
}

// What the walk passed over or could not follow: each kind's count and its first place or
// message.
void report_walk(Report& report) {
  if (!g_findings.root_not_declared.empty()) {
    report.problem(
        "root: no declaration of the element %s found from %s; name the element to walk from "
        "with --root NAME",
        g_findings.root_not_declared.c_str(), g_findings.root_schema.c_str());
  }
  for (const PassedOverKind& row : kPassedOverKinds) {
    const PassedOverCount& over = g_findings.passed_over[static_cast<std::size_t>(row.kind)];
    if (over.count == 0) continue;
    report.problem("not-walked: %s: %d, first at %s:%ld", row.text, over.count, over.file.c_str(),
                   over.line);
  }
  const std::pair<const char*, const Occurrences*> messages[] = {
      {"recursive", &g_findings.recursive},
      {"depth-limit", &g_findings.depth_limit},
      {"not-found-element", &g_findings.not_found_element},
      {"not-found-group", &g_findings.not_found_group},
      {"attribute-clash", &g_findings.attribute_clash},
  };
  for (const auto& [kind, what] : messages) {
    if (what->count == 0) continue;
    report.problem("%s: %d, first: %s", kind, what->count, what->first.c_str());
  }
}

// The naming rules in force, and what the schema set holds that the data model cannot.
void report_naming_and_attributes(Report& report) {
  if (!g_findings.naming_invalid.empty()) {
    report.problem("naming-rules: %s; names are shortened automatically",
                   quoted(g_findings.naming_invalid).c_str());
  }
  if (!g_findings.naming.empty()) report.information("naming: %s", g_findings.naming.c_str());
  if (g_findings.network && !has_http_client()) {
    report.information(
        "network: this libxml2 cannot fetch (it has no HTTP client): --network reads URLs only "
        "through XML catalogs");
  }
  if (g_findings.stopped.empty() && g_findings.complete) {
    report.information(
        "attributes: %d attribute %s in the schema set; the data model holds those of walked "
        "elements as parameters",
        g_findings.attributes, plural(g_findings.attributes, "declaration", "declarations"));
  } else if (g_findings.stopped.empty()) {
    report.information(
        "attributes: %d attribute %s in the schema set; the data model holds "
        "no attributes",
        g_findings.attributes, plural(g_findings.attributes, "declaration", "declarations"));
  }
}

}  // namespace

int report_check(FILE* out) {
  Report report(out);
  report_stop(report);
  report_unmapped_types(report);
  report_duplicates(report);
  report_capacity(report);
  report_not_loaded(report);
  report_walk(report);
  report_naming_and_attributes(report);

  if (report.problems() == 0) {
    print_line(out, "check: clean\n");
  } else {
    print_line(out, "check: %d %s\n", report.problems(),
               plural(report.problems(), "problem", "problems"));
  }
  std::fflush(out);
  if (!g_findings.stopped.empty() || !g_findings.not_written.empty()) return 1;
  return report.problems() > 0 ? 2 : 0;
}
