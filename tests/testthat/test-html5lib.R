# HTML5 conformance: every tree-construction case of the html5lib suite, parsed with comments
# kept and no limits, dumped and compared with the expected tree.

run_case <- function(case) {
  fragment <- if (is.null(case$fragment)) c(-1L, 0L) else fragment_context(case$fragment)
  p <- raw_parse(case$data, keep = TRUE, fragment = fragment)
  if (p$result[1] != 0) return(list(pass = FALSE, status = p$result[1]))
  check <- mox("C_mox_doc_check", p$handle)
  dump <- mox("C_mox_doc_dump", p$handle)
  mox("C_mox_doc_release", p$handle)
  list(pass = identical(charToRaw(dump), case$document), check = check)
}

# Cases the installed parser's own tree gets wrong, by version; docs/conformance.md explains
# each group. Our dump must pass every other case.
parser_tree_failures <- function(version) {
  path <- testthat::test_path("parser-tree-failures.txt")
  lines <- readLines(path)
  lines <- lines[nzchar(lines) & !startsWith(lines, "#")]
  fields <- strsplit(lines, " ", fixed = TRUE)
  keep <- vapply(fields, function(f) f[1] == version, logical(1))
  vapply(fields[keep], function(f) f[2], character(1))
}

test_that("the html5lib tree-construction suite passes wherever the parser's tree is right", {
  dir <- html5lib_dir()
  if (!dir.exists(dir)) {
    if (identical(Sys.getenv("CI"), "true")) fail(paste("the html5lib suite is missing from", dir))
    skip(paste("the html5lib suite is not at", dir))
  }
  results <- lapply(html5lib_cases(dir), run_case)
  passed <- vapply(results, function(r) isTRUE(r$pass), logical(1))
  checks <- vapply(results, function(r) if (is.null(r$check)) "" else r$check, character(1))
  version <- mox("C_moxdom_info")$gumbo_version
  known <- parser_tree_failures(version)
  message(sprintf("html5lib tree-construction: %d of %d cases pass (Gumbo %s)", sum(passed), length(passed), version))

  expect_identical(checks[checks != ""], setNames(character(), character()))
  # Each failure must be one the parser's own tree has; a case failing for any other reason is
  # a fault of ours.
  ours <- setdiff(names(passed)[!passed], known)
  expect_identical(ours, character())
  if (length(known) > 0) {
    expect_gte(sum(passed), length(passed) - length(known))
  }
})
