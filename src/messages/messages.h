// The console and the record of what a run met for the report of --check. Every line the
// program prints goes through here: progress and problems on standard output, the published
// format's notes and the report on standard error. A message that the report counts is recorded
// by the call that prints it.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// ---- Console --------------------------------------------------------------------------------

/// Prints a console message to standard output; the format is checked by the compiler.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// The number of messages printed to standard output so far: a stage that keeps what it did to
/// do it again without a word (the walk's replay) tells by it whether anything was said.
long long console_messages();
/// Writes one line to `out`, standard error as a rule: a note of the published format or a line
/// of the report of --check. The format is checked by the compiler.
void print_line(FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// Writes `lines`, whole lines each ended by a line break, to `out` as they stand, in one write:
/// for the published format's notes, thousands of lines in batches.
void write_lines(FILE* out, std::string_view lines);
/// `text` with its line breaks shown as the XML character references "&#10;" and "&#13;", as the
/// data model writes them: a name that holds one still reads as one line of a message.
std::string single_line(std::string_view text);
/// Ends the console line that standard output left open when `out` writes to the same file, so
/// that what follows on `out` starts a line of its own.
void end_open_line(FILE* out);
/// Tells on standard error, on a line of its own, why the file `name` could not be read or
/// written: "xsd2cwmp: NAME: REASON", the reason being the system's text for the errno value
/// `error`, or "not a regular file" for kNotRegularFile (util/os.h); nothing for 0.
void print_file_reason(const std::string& name, int error);
/// The same for an input whose message before says that it could not be used: nothing when it
/// does not exist (ENOENT), which that message tells already.
void print_input_reason(const std::string& name, int error);
/// Passes libxml2's own messages to standard error, each parse's first one on a line of its own;
/// a handler for xmlSetGenericErrorFunc. A message it could not make (a null text) is left out.
void parser_message(void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- Findings -------------------------------------------------------------------------------

/// The messages that the report of --check counts, by what they tell.
enum class Finding {
  kStopped,          // the message that ended the run early
  kNotWritten,       // an output that was not written
  kCapacity,         // a capacity reached: every one is reported
  kRecursive,        // a definition met inside itself
  kDepthLimit,       // the depth bound reached
  kNotFoundElement,  // an element reference that finds no declaration
  kNotFoundGroup,    // a group reference that finds no group
  kNamingRules,      // Naming_Optimize.txt refused
  kAttributeClash,   // an attribute parameter named as a child element (--complete)
};

/// Prints a console message as print does and records it as a finding of `kind`.
void print_finding(Finding kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// Prints the fixed text `text` as print would and records it as the message that stopped the
/// run, without taking memory to format it: for the message that memory has run out.
void print_without_memory(const char* text);

/// The constructs the walk passes over although they hold element declarations (the report's
/// "not-walked"), each with the text that names it there. A kind is its row's index.
enum class PassedOver {
  kAll,                 // xs:all in a complex type
  kGroupOutsideChoice,  // group reference in a sequence or directly in a complex type
  kInExtension,         // choice, group or all inside a complex-content extension
  kRestriction,         // complex content derived by restriction
  kGroupModel,          // referenced group whose model is a choice or an all
  kTypeNamesGroup,      // a type name that finds a group
  kSubstitutionGroup,   // the members of a substitution group, in their head's place
};
struct PassedOverKind {
  PassedOver kind;
  const char* text;
};
/// One row per kind, in kind order (messages.cpp checks it).
inline constexpr PassedOverKind kPassedOverKinds[] = {
    {PassedOver::kAll, "xs:all"},
    {PassedOver::kGroupOutsideChoice, "group reference outside a choice"},
    {PassedOver::kInExtension, "choice, group or all inside a complex-content extension"},
    {PassedOver::kRestriction, "complex content derived by restriction"},
    {PassedOver::kGroupModel, "referenced group whose model is a choice or an all"},
    {PassedOver::kTypeNamesGroup, "element type that names a group"},
    {PassedOver::kSubstitutionGroup, "substitution group (its members in its head's place)"},
};

/// How often one kind of message was printed, and the text of the first.
struct Occurrences {
  int count = 0;
  std::string first;
};

/// How many distinct constructs of one kind the walk passed over, and where the first met lies.
struct PassedOverCount {
  int count = 0;
  std::string file;
  long line = 0;
};

/// What a run met, for the report of --check; filled where the stages print their messages.
/// Nothing is recorded unless `enabled` is set.
struct RunFindings {
  bool enabled = false;
  std::string stopped;      // the message that ended the run early
  std::string not_written;  // the message of an output that was not written
  std::vector<std::pair<std::string, int>> lookups;  // type names not found, in first-seen order
  std::unordered_map<std::string, std::size_t> lookup_slot;
  std::unordered_set<std::string> lookups_with_rule;  // of those, the names a rule maps
  int untyped_parameters = 0;
  std::vector<std::string> capacity;  // each capacity message, without its line break
  std::vector<std::pair<std::string, std::string>> not_loaded;  // (name, schema that names it)
  bool network = false;   // schemas named by URL could be fetched (--network)
  bool complete = false;  // the set was read complete (--complete): attributes are parameters
  Occurrences recursive, depth_limit, not_found_element, not_found_group, attribute_clash;
  std::array<PassedOverCount, std::size(kPassedOverKinds)> passed_over;
  std::string naming_invalid;                     // why Naming_Optimize.txt was refused
  std::string naming;                             // the naming mode in force
  int attributes = 0;                             // attribute declarations in the schema set
  std::vector<std::string> duplicate_parameters;  // details of each repeated (object, name)
  std::vector<std::string> duplicate_objects;     // details of each repeated object path
  // With --standard, the repeats the published model resolved: parameters renamed after their
  // schema name, second declarations of one element left out, objects merged into one.
  int renamed_repeats = 0;
  int repeated_declarations = 0;
  int merged_objects = 0;
  std::vector<std::string> invalid_names;  // details of each object name the output schema refuses
  std::string root_not_declared;           // the root element, when no schema declares it
  std::string root_schema;                 // the main schema it was looked for from
};

/// The one record of the process's run. It is global like the console whose messages it
/// counts. The driver turns it on for --check and clears it when the report is written.
extern RunFindings g_findings;

/// Counts a lookup of a type name that no schema defines; `has_rule` tells that a rule maps it
/// (a complex-content base is looked up all the same).
void note_unmapped_type(std::string_view type_name, bool has_rule);
/// Counts a construct of `kind` that the walk passes over, keeping the place of the first.
void note_passed_over(PassedOver kind, std::string_view file, long line);
/// Records a schema that could not be loaded, named by the schema file `by`.
void note_not_loaded(std::string_view name, std::string_view by);
