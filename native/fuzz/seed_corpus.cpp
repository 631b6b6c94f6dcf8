// Writes a seed corpus for the fuzz targets: one file per html5lib tree-construction input,
// its option bytes set to large limits, kept comments and the case's fragment context.
//   seed_corpus HTML5LIB_DIR OUT_DIR
// Prints the number of seeds written; exits non-zero when nothing could be read or written.
#include "doc/doc.h"
#include "fuzz/fuzz_input.h"
#include "support/tree_test_files.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The option bytes of a seed, in the layout fuzz_input.h reads.
std::string option_bytes(const html5lib_case& test) {
  uint8_t context = FUZZ_NO_FRAGMENT;
  uint8_t ns = 0;
  if (test.is_fragment) {
    std::string name = test.context;
    if (name.compare(0, 4, "svg ") == 0) {
      ns = 1;
      name = name.substr(4);
    } else if (name.compare(0, 5, "math ") == 0) {
      ns = 2;
      name = name.substr(5);
    }
    int tag = mox_gumbo_tag_lookup(name.c_str(), 1);
    if (tag >= 0) context = uint8_t(tag);
  }
  const char options[FUZZ_OPTION_BYTES] = {1, char(context), char(ns), 1, 0, 0};
  return std::string(options, FUZZ_OPTION_BYTES);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s HTML5LIB_DIR OUT_DIR\n", argv[0]);
    return 2;
  }
  std::string out_dir = argv[2];
  unsigned long written = 0;
  for (const std::string& path : html5lib_dat_files(std::string(argv[1]) + "/tree-construction")) {
    std::vector<html5lib_case> cases;
    std::string error;
    if (!read_html5lib_dat(path, &cases, &error)) {
      std::fprintf(stderr, "seed_corpus: %s\n", error.c_str());
      continue;
    }
    for (const html5lib_case& test : cases) {
      std::string seed = option_bytes(test) + test.input;
      std::string file = out_dir + "/seed-" + std::to_string(written);
      std::FILE* out = std::fopen(file.c_str(), "wb");
      if (!out || std::fwrite(seed.data(), 1, seed.size(), out) != seed.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "seed_corpus: cannot write %s\n", file.c_str());
        return 1;
      }
      written++;
    }
  }
  std::printf("%lu\n", written);
  return written > 0 ? 0 : 1;
}
