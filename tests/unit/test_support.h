// Fixtures and helpers shared by the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tables/tables.h"

/// Clears the four global tables before each test, as the program does at start.
class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear_tables(); }
  void TearDown() override { Clear_tables(); }
};

/// Runs each test in a fresh, empty working directory.
class TempDirTest : public TablesTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;

 private:
  std::filesystem::path previous_;
};

void Write_file(const std::filesystem::path& path, const std::string& content);
std::string Read_file(const std::filesystem::path& path);

/// Runs the tool in `dir` with `args`, after the shell text `prefix`; returns its standard output.
std::string Run_tool(const std::filesystem::path& dir, const std::string& args = "",
                     const std::string& prefix = "");

/// What one run of the tool gave: standard output, standard error and the exit status.
struct ToolRun {
  std::string out;
  std::string err;
  int status = -1;
};
/// Runs the tool in `dir` with `args` and keeps all it gives.
ToolRun Run_tool_fully(const std::filesystem::path& dir, const std::string& args);

/// A schema document around `body`, with the xs prefix bound.
std::string Schema(const std::string& body);
