# Reading the html5lib tree-construction files (shared with tools/parser-tree-failures.R).

# The files hold NUL bytes, so cases are cut out of the raw bytes, never out of R strings.
raw_find <- function(bytes, pattern, from = 1L) {
  hits <- grepRaw(pattern, bytes, offset = from, fixed = TRUE, all = FALSE)
  if (length(hits) == 0) NA_integer_ else hits
}

read_dat_cases <- function(path) {
  bytes <- c(charToRaw("\n"), readBin(path, "raw", file.info(path)$size))
  starts <- grepRaw("\n#data\n", bytes, fixed = TRUE, all = TRUE)
  ends <- c(starts[-1] - 1L, length(bytes))
  lapply(seq_along(starts), function(i) {
    chunk <- bytes[(starts[i] + 1L):ends[i]]  # from "#data" up to the next case
    header <- function(name) raw_find(chunk, paste0("\n#", name, "\n"))
    line_after <- function(at, name) {
      from <- at + nchar(name) + 3L
      to <- raw_find(chunk, "\n", from)
      rawToChar(chunk[from:(to - 1L)])
    }
    errors_at <- header("errors")
    fragment_at <- header("document-fragment")
    document_at <- header("document")
    document <- chunk[(document_at + nchar("#document") + 2L):length(chunk)]
    # The expected tree ends with one newline; the blank line between cases is not part of it.
    while (length(document) > 0 && document[length(document)] == as.raw(10)) document <- document[-length(document)]
    list(
      data = if (errors_at > 7L) chunk[7L:(errors_at - 1L)] else raw(0),
      fragment = if (is.na(fragment_at)) NULL else line_after(fragment_at, "document-fragment"),
      script_on = !is.na(header("script-on")),
      document = if (length(document) > 0) c(document, as.raw(10)) else raw(0)
    )
  })
}

# Every case of every .dat file under dir, named "file.dat:index", "#script-on" cases dropped.
html5lib_cases <- function(dir) {
  cases <- list()
  for (file in sort(list.files(dir, pattern = "\\.dat$", full.names = TRUE))) {
    file_cases <- read_dat_cases(file)
    for (i in seq_along(file_cases)) {
      if (!file_cases[[i]]$script_on) cases[[paste0(basename(file), ":", i)]] <- file_cases[[i]]
    }
  }
  cases
}

html5lib_dir <- function() file.path(shared_dir(), "html5lib-tests", "tree-construction")
