# Runs the testthat suite against the installed package and prints the summed results.
#   Rscript tools/run-tests.R [filter]
# Exits non-zero when any expectation fails or any test errors.
args <- commandArgs(trailingOnly = TRUE)
filter <- if (length(args) > 0) args[1] else NULL
suppressPackageStartupMessages({
  library(testthat)
  library(moxdom)
})
results <- test_dir("tests/testthat", filter = filter, reporter = "summary", stop_on_failure = FALSE)
df <- as.data.frame(results)
passed <- sum(df$passed)
failed <- sum(df$failed) + sum(df$error)
skipped <- sum(df$skipped)
cat(sprintf("testthat: %d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0) 1 else 0)
