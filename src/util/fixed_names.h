// The names the tool's files and model are fixed to: each is written here once.
#pragma once

/// The main schema, read from the working directory.
inline constexpr const char* kMainSchemaFile = "PrintService.xsd";
/// The rule files, read from the working directory.
inline constexpr const char* kTranslationRulesFile = "Translation_rules.txt";
inline constexpr const char* kNamingRulesFile = "Naming_Optimize.txt";
/// The two outputs, written into the working directory.
inline constexpr const char* kElementListFile = "Translation_element_list.txt";
inline constexpr const char* kDataModelFile = "CWMP_DataModel.xml";
/// The root element the walk starts from, which names the data model too.
inline constexpr const char* kRootName = "PrintServices";
