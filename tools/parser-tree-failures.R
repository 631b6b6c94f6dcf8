# Lists the html5lib tree-construction cases that the installed parser's own tree gets wrong,
# by walking that tree directly (tools/gumbo_tree_dump.cpp). Run from the repository root:
#   Rscript tools/parser-tree-failures.R >> tests/testthat/parser-tree-failures.txt
# after removing the old lines for the same parser version.
for (helper in c("helper-moxdom.R", "helper-html5lib.R")) source(file.path("tests", "testthat", helper))
shared_dir <- function() {
  dir <- Sys.getenv("MOX_SHARED_DIR")
  if (nzchar(dir)) dir else file.path(dirname(normalizePath(".")), "shared")
}
tool <- file.path(tempdir(), "gumbo_tree_dump")
flags <- system("pkg-config --cflags --libs gumbo", intern = TRUE)
status <- system(paste("g++ -std=c++17 -O1 tools/gumbo_tree_dump.cpp", flags, "-o", tool))
if (status != 0) stop("cannot build tools/gumbo_tree_dump.cpp")
version <- system("pkg-config --modversion gumbo", intern = TRUE)
input <- tempfile()
for (name in names(cases <- html5lib_cases(html5lib_dir()))) {
  case <- cases[[name]]
  writeBin(case$data, input)
  args <- input
  if (!is.null(case$fragment)) {
    ns <- if (startsWith(case$fragment, "svg ")) 1 else if (startsWith(case$fragment, "math ")) 2 else 0
    args <- c(args, shQuote(sub("^(svg|math) ", "", case$fragment)), ns)
  }
  out <- system2(tool, args, stdout = TRUE)
  tree <- if (length(out)) charToRaw(paste0(paste(out, collapse = "\n"), "\n")) else raw(0)
  if (!identical(tree, case$document)) cat(version, name, "\n")
}
