// Reader of the html5lib tree-construction test files (*.dat). Only what a parse needs is
// kept: the input, the fragment context and the scripting flag. Expected trees and error
// counts are skipped; conformance is judged elsewhere.
#ifndef MOX_NATIVE_TREE_TEST_FILES_H
#define MOX_NATIVE_TREE_TEST_FILES_H

struct mox_parse_limits;

#include <string>
#include <vector>

enum class scripting_flag { both, off, on };

struct html5lib_case {
  int line;             // of the case's #data line, for messages
  std::string input;    // the #data section without its final newline
  bool is_fragment;     // a #document-fragment section was present
  std::string context;  // its line as written: "td", "svg desc", "math mi"
  scripting_flag scripting;
};

// Reads every case of one file. False with a message on an unreadable or malformed file.
bool read_html5lib_dat(const std::string& path, std::vector<html5lib_case>* cases, std::string* error);

// Sets the fragment fields of limits from a context line such as "td", "svg desc" or "math mi";
// false when the line names no tag.
bool set_fragment_context(const std::string& context, mox_parse_limits* limits);

// The whole of a file; false when it cannot be read.
bool read_whole_file(const std::string& path, std::string* text);

// The names in a directory, sorted, without "." and other dot-names; empty when unreadable.
std::vector<std::string> directory_entries(const std::string& directory);

bool is_directory(const std::string& path);
// Every file under a directory, its subdirectories included, in sorted order.
void collect_files(const std::string& directory, std::vector<std::string>* paths);

// The tree-construction/*.dat files under a directory, sorted; empty when there are none.
std::vector<std::string> html5lib_dat_files(const std::string& directory);

#endif
