# Node sets and real pages for the text, HTML and table tests.

node_set <- get("new_nodes", envir = asNamespace("moxdom"))

# The elements of one name, as a node set, found by walking the tree.
elements <- function(doc, name) node_set(doc, element_ids(doc, name))

repo_dir <- function() dirname(dirname(normalizePath(testthat::test_path("."))))

# Paths of the benchmark corpus pages: bench/corpus when it has been built, otherwise the
# installed documentation pages that bench/corpus-sample.txt lists (tools/install-deps.sh
# --corpus installs them); none when neither is at hand.
corpus_pages <- function() {
  built <- file.path(repo_dir(), "bench", "corpus")
  if (dir.exists(built)) {
    pages <- list.files(built, "\\.html$", recursive = TRUE, full.names = TRUE)
    return(pages[!startsWith(pages, file.path(built, "scaling"))])
  }
  sample <- file.path(repo_dir(), "bench", "corpus-sample.txt")
  if (!file.exists(sample)) return(character())
  lines <- readLines(sample)
  roots <- regmatches(lines, regexec("^# ([a-z]+): .*, root ([^,]+), k = ", lines))
  roots <- do.call(rbind, roots[lengths(roots) == 3L])
  rows <- strsplit(lines[!startsWith(lines, "#") & nzchar(lines)], "\t", fixed = TRUE)
  rows <- rows[vapply(rows, function(row) row[2] == "sample", TRUE)]
  pages <- vapply(rows, function(row) file.path(roots[match(row[1], roots[, 2]), 3], row[3]), "")
  pages[file.exists(pages)]
}

read_page <- function(path) {
  connection <- if (endsWith(path, ".gz")) gzfile(path, "rb") else file(path, "rb")
  on.exit(close(connection))
  readBin(connection, "raw", n = 64 * 1024^2)
}
