/*
 * Turns html5lib .dat files into parse inputs and lists the files to read. html5lib_dat_files
 * finds them, read_html5lib_dat splits each into cases with a line-by-line state machine, and
 * set_fragment_context translates a case's context line into parse limits. Directory listings are
 * sorted at each level, so test order does not depend on the file system. A case reaches the
 * output only when the next one starts or the text ends, so cases before a malformed one are
 * already in the vector when the reader returns false.
 */
#include "support/tree_test_files.h"

#include "doc/doc.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <fstream>
#include <iterator>

namespace {

// The errors state also covers the optional sections between #errors and #document.
enum class section { none, data, errors, fragment, document };

bool ends_with(const std::string& text, const char* suffix) {
  std::string tail = suffix;
  // The length test must come first: for a text shorter than the suffix the unsigned subtraction
  // would wrap.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool read_whole_file(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::vector<std::string> directory_entries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // Dropping "." and ".." also keeps collect_files from descending into the same directory
    // forever.
    if (name[0] != '.') names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool read_html5lib_dat(const std::string& path, std::vector<html5lib_case>* cases, std::string* error) {
  std::string text;
  if (!read_whole_file(path, &text)) {
    *error = "cannot read " + path;
    return false;
  }
  section at = section::none;
  html5lib_case current{};
  bool have_case = false;
  bool saw_errors = false;
  bool saw_document = false;
  bool previous_blank = true;
  auto finish = [&](int line) {
    // The first #data line has no case before it to close. For the same reason a file without any
    // case, such as an empty one, reads successfully.
    if (!have_case) return true;
    if (!saw_errors || !saw_document) {
      *error = path + ":" + std::to_string(current.line) + ": case without #errors or #document";
      return false;
    }
    if (current.is_fragment && current.context.empty()) {
      *error = path + ":" + std::to_string(line) + ": #document-fragment without a context";
      return false;
    }
    cases->push_back(current);
    return true;
  };

  size_t start = 0;
  int line_number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // For a last line without a newline, end is the text's size, so start passes it and the loop
    // stops.
    start = end + 1;
    line_number++;

    // Only a #data line that opens the file or follows a blank line starts a case; inside a
    // section it is part of that section's text.
    if (line == "#data" && (at == section::none || (at == section::document && previous_blank))) {
      if (!finish(line_number)) return false;
      current = html5lib_case{};
      current.line = line_number;
      have_case = true;
      saw_errors = saw_document = false;
      at = section::data;
      previous_blank = false;
      continue;
    }
    previous_blank = line.empty();
    if (at == section::none) {
      if (line.empty()) continue;
      *error = path + ":" + std::to_string(line_number) + ": text before the first #data";
      return false;
    }
    if (at == section::data) {
      if (line == "#errors") {
        // The section's text ends without its final newline.
        if (!current.input.empty()) current.input.pop_back();
        at = section::errors;
        saw_errors = true;
      } else {
        // The split removed the newline, so it is put back. Lines "a" and "" give "a\n\n", which
        // becomes "a\n" once #errors drops the last newline.
        current.input += line;
        current.input += '\n';
      }
      continue;
    }
    // Exactly one line is the context. Returning to errors afterwards lets a scripting flag or
    // #document still be recognised.
    if (at == section::fragment) {
      current.context = line;
      at = section::errors;
      continue;
    }
    // The expected tree is skipped. The #data test above has already run, so the next case is not
    // lost.
    if (at == section::document) continue;
    // Inside #errors and the optional sections that follow it.
    if (line == "#document-fragment") {
      current.is_fragment = true;
      at = section::fragment;
    } else if (line == "#script-off") {
      current.scripting = scripting_flag::off;
    } else if (line == "#script-on") {
      current.scripting = scripting_flag::on;
    } else if (line == "#document") {
      at = section::document;
      saw_document = true;
    }
  }
  // No #data line follows the last case, so it is closed here.
  return finish(line_number);
}

std::vector<std::string> html5lib_dat_files(const std::string& directory) {
  std::vector<std::string> files;
  for (const std::string& name : directory_entries(directory))
    if (ends_with(name, ".dat")) files.push_back(directory + "/" + name);
  return files;
}

// Sets the fragment fields of limits from a context line such as "td", "svg desc" or "math mi".
bool set_fragment_context(const std::string& context, mox_parse_limits* limits) {
  std::string name = context;
  int32_t ns = MOX_NS_HTML;
  // The prefix includes the space: "svg desc" looks up desc in the SVG namespace, while a bare
  // "svg" stays an HTML context.
  if (context.compare(0, 4, "svg ") == 0) {
    ns = MOX_NS_SVG;
    name = context.substr(4);
  } else if (context.compare(0, 5, "math ") == 0) {
    ns = MOX_NS_MATHML;
    name = context.substr(5);
  }
  int tag = mox_gumbo_tag_lookup(name.c_str(), 1);
  // Returning before the assignments leaves limits unchanged for an unknown tag.
  if (tag < 0) return false;
  limits->fragment_context = tag;
  limits->fragment_namespace = ns;
  return true;
}

bool is_directory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void collect_files(const std::string& directory, std::vector<std::string>* paths) {
  for (const std::string& name : directory_entries(directory)) {
    std::string path = directory + "/" + name;
    if (is_directory(path))
      collect_files(path, paths);
    else
      paths->push_back(path);
  }
}
