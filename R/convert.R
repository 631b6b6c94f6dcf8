# Batch conversion: many pages to files, in parallel through the future framework.
#
# Every worker reads and parses its own pages and writes their outputs itself; only paths,
# options and the rows of the report travel between processes, never a document handle. So the
# same call runs in this session (plan(sequential)), on the cores of one machine
# (plan(multisession)) or on other machines (plan(cluster), future.batchtools), whichever plan
# the user has set.

# What each target format writes, and the extension of its files.
convert_formats <- list(
  markdown = list(extension = "md", render = function(doc) mox_markdown(doc)),
  text = list(extension = "txt", render = function(doc) mox_text(doc)),
  html = list(extension = "html", render = function(doc) mox_html(doc))
)

# The files a folder stands for.
folder_page_pattern <- "\\.html?$"

# Longest stem of an output file name, leaving room for a counter and the extension.
output_stem_chars <- 120L

mox_convert <- function(x, output_dir, to = "markdown", overwrite = FALSE, progress = TRUE, ...) {
  call <- sys.call()
  if (!is.character(x) || anyNA(x)) mox_bad_argument("x", "a character vector of file paths, folders or URLs", call = call)
  if (!is.character(output_dir) || length(output_dir) != 1L || is.na(output_dir) || !nzchar(output_dir)) {
    mox_bad_argument("output_dir", "the path of one folder", call = call)
  }
  to <- choice_value(to, names(convert_formats), "to", call)
  overwrite <- flag_value(overwrite, "overwrite", call)
  progress <- flag_value(progress, "progress", call)
  parse_options <- convert_parse_options(list(...), call)
  if (file.exists(output_dir) && !dir.exists(output_dir)) {
    mox_abort(paste0("cannot write to '", output_dir, "': it is a file, not a folder"), "moxdom_io_error", call = call)
  }
  if (!dir.exists(output_dir) && !dir.create(output_dir, recursive = TRUE, showWarnings = FALSE)) {
    mox_abort(paste0("cannot create the folder '", output_dir, "'"), "moxdom_io_error", call = call)
  }

  output_dir <- normalizePath(output_dir, winslash = "/")
  pages <- expand_inputs(x, output_dir)
  format <- convert_formats[[to]]
  pages$output <- file.path(output_dir, sprintf("%s.%s", unique_stems(pages$stem), format$extension))
  pages$output[is.na(pages$source)] <- NA_character_
  rows <- run_in_futures(pages, to, overwrite, parse_options, progress)
  rownames(rows) <- NULL
  rows
}

# The options given to mox_convert() for mox_parse(): names it takes, other than what to read.
convert_parse_options <- function(options, call) {
  allowed <- setdiff(names(formals(mox_parse)), c("x", "file", "fragment"))
  given <- names(options)
  if (length(options) && (is.null(given) || any(!nzchar(given)) || any(!given %in% allowed))) {
    mox_bad_argument("...", paste0("named options of mox_parse(): ", paste(allowed, collapse = ", ")), call = call)
  }
  options
}

# One row per page: the input as given (a folder gives one row per page in it, in name order),
# what to read, and the stem of its output's name. A folder without pages gives one row that
# reports it. A folder's pages exclude what lies in the output folder, which may be inside it.
expand_inputs <- function(x, output_dir) {
  rows <- lapply(x, function(input) {
    if (is_fetchable_url(input)) {
      return(data.frame(input = input, source = input, stem = url_stem(input)))
    }
    if (dir.exists(input)) {
      found <- sort(list.files(input, pattern = folder_page_pattern, recursive = TRUE, ignore.case = TRUE))
      inside_output <- startsWith(normalizePath(file.path(input, found), winslash = "/"), paste0(output_dir, "/"))
      found <- found[!inside_output]
      if (length(found) == 0L) return(data.frame(input = input, source = NA_character_, stem = ""))
      return(data.frame(input = file.path(input, found), source = file.path(input, found),
                        stem = safe_stem(sub("\\.[^./]*$", "", found))))
    }
    data.frame(input = input, source = input, stem = safe_stem(sub("\\.[^./]*$", "", basename(input))))
  })
  do.call(rbind, c(list(data.frame(input = character(), source = character(), stem = character())), rows))
}

# A file name stem that stays inside the output folder on every system: runs of characters
# other than letters, digits, "-" and "_" (path separators and dots among them) become one
# "_"; an empty result becomes "page".
safe_stem <- function(text) {
  stem <- gsub("[^\\p{L}\\p{N}_-]+", "_", enc2utf8(text), perl = TRUE)
  stem <- gsub("^_+|_+$", "", stem)
  stem <- substr(stem, 1L, output_stem_chars)
  stem[!nzchar(stem)] <- "page"
  stem
}

# Stems made unique without regard to case, in order: later repeats get "-2", "-3", ...
# An empty stem (an input that gives no page) stays empty.
unique_stems <- function(stems) {
  taken <- character()
  for (i in seq_along(stems)) {
    if (!nzchar(stems[i])) next
    candidate <- stems[i]
    counter <- 1L
    while (tolower(candidate) %in% taken) {
      counter <- counter + 1L
      candidate <- paste0(stems[i], "-", counter)
    }
    taken <- c(taken, tolower(candidate))
    stems[i] <- candidate
  }
  stems
}

# Converts the pages in chunks, each chunk one future, keeping as many futures running as the
# plan has workers, and advances the progress bar as chunks finish. A chunk whose worker fails
# reports each of its pages as an error; the other chunks carry on.
run_in_futures <- function(pages, to, overwrite, parse_options, progress) {
  total <- nrow(pages)
  workers <- max(1, min(future::nbrOfWorkers(), total))
  # About four chunks per worker balance the load; a backend with unbounded workers (a batch
  # scheduler) gets chunks as for 32 workers rather than one job per page.
  chunk_size <- if (workers == 1) 1L else max(1L, min(20L, ceiling(total / (min(workers, 32) * 4))))
  chunks <- split(seq_len(total), ceiling(seq_len(total) / chunk_size))
  results <- vector("list", length(chunks))
  if (progress && total > 0L) {
    bar <- cli::cli_progress_bar("Converting", total = total, clear = FALSE, .envir = environment())
  }
  running <- list()
  next_chunk <- 1L
  done <- 0L
  while (next_chunk <= length(chunks) || length(running)) {
    while (next_chunk <= length(chunks) && length(running) < workers) {
      index <- chunks[[next_chunk]]
      running[[as.character(next_chunk)]] <- future::future(
        quote(convert_pages(chunk_pages, to, overwrite, parse_options)), substitute = FALSE,
        globals = list(convert_pages = convert_pages, chunk_pages = pages[index, ], to = to,
                       overwrite = overwrite, parse_options = parse_options),
        packages = "moxdom", seed = NULL
      )
      next_chunk <- next_chunk + 1L
    }
    finished <- names(running)[vapply(running, future::resolved, logical(1))]
    if (length(finished) == 0L) {
      Sys.sleep(0.02)
      next
    }
    for (key in finished) {
      chunk <- as.integer(key)
      results[[chunk]] <- chunk_result(running[[key]], pages[chunks[[chunk]], ])
      running[[key]] <- NULL
      done <- done + length(chunks[[chunk]])
    }
    if (progress && total > 0L) cli::cli_progress_update(set = done, id = bar)
  }
  if (progress && total > 0L) cli::cli_progress_done(id = bar)
  do.call(rbind, c(list(report_rows(pages[0, ])), results))
}

# The rows a finished future gives, or error rows for its pages when its worker failed.
chunk_result <- function(future, pages) {
  tryCatch(future::value(future), error = function(e) {
    report_rows(pages, status = "error", message = paste0("the worker failed: ", conditionMessage(e)))
  })
}

# Report rows for pages, one each.
report_rows <- function(pages, status = character(nrow(pages)), message = character(nrow(pages)),
                        bytes = rep(NA_real_, nrow(pages)), seconds = rep(NA_real_, nrow(pages))) {
  data.frame(input = pages$input, output = pages$output, status = status, message = message,
             bytes = bytes, seconds = seconds, stringsAsFactors = FALSE)
}

# Converts pages one after another in this process; returns their report rows. Runs on the
# workers: every page is read, parsed, written and released here.
convert_pages <- function(pages, to, overwrite, parse_options) {
  rows <- lapply(seq_len(nrow(pages)), function(i) convert_page(pages[i, ], to, overwrite, parse_options))
  do.call(rbind, c(list(report_rows(pages[0, ])), rows))
}

convert_page <- function(page, to, overwrite, parse_options) {
  started <- proc.time()[["elapsed"]]
  row <- function(status, message = "", bytes = NA_real_) {
    report_rows(page, status, message, bytes, proc.time()[["elapsed"]] - started)
  }
  if (is.na(page$source)) return(row("error", "the folder holds no .html or .htm files"))
  if (!overwrite && file.exists(page$output)) {
    return(row("skipped", "the output exists; overwrite = TRUE converts the page again",
               file.size(page$output)))
  }
  doc <- NULL
  on.exit(if (!is.null(doc)) mox_release(doc))
  tryCatch({
    reader <- if (is_fetchable_url(page$source)) list(x = page$source) else list(file = page$source)
    doc <- do.call(mox_parse, c(reader, parse_options))
    text <- enc2utf8(paste0(convert_formats[[to]]$render(doc), "\n"))
    row("ok", bytes = write_atomically(charToRaw(text), page$output))
  }, error = function(e) row("error", conditionMessage(e)))
}

# Writes bytes to a temporary file beside `path` and renames it into place, so that a run
# stopped midway leaves either the whole file or none. Returns the number of bytes written.
write_atomically <- function(bytes, path) {
  partial <- tempfile(paste0(".", basename(path), "-"), tmpdir = dirname(path), fileext = ".part")
  on.exit(if (file.exists(partial)) unlink(partial))
  writeBin(bytes, partial)
  if (!file.rename(partial, path)) stop("cannot write '", path, "'", call. = FALSE)
  length(bytes)
}

# The command line of tools/run.sh; returns the exit status. Arguments: pages (files, folders,
# URLs), "-o DIR" to write one file per page into DIR, "-j N" for N parallel workers. Without
# -o, one page is converted to standard output; without pages, the example page.
convert_command <- function(args) {
  usage <- "usage: run.sh [PAGE] | run.sh -o DIR [-j WORKERS] PAGE_OR_FOLDER_OR_URL..."
  fail <- function(message) {
    cat("run.sh: ", message, "\n", sep = "", file = stderr())
    2L
  }
  output_dir <- NULL
  workers <- NULL
  inputs <- character()
  i <- 1L
  while (i <= length(args)) {
    option <- args[i]
    if (option %in% c("-h", "--help")) {
      cat(usage, "\n", sep = "")
      return(0L)
    }
    if (option %in% c("-o", "-j")) {
      if (i == length(args)) return(fail(paste0(option, " needs a value\n", usage)))
      if (option == "-o") output_dir <- args[i + 1L]
      if (option == "-j") {
        workers <- suppressWarnings(as.integer(args[i + 1L]))
        if (is.na(workers) || workers < 1L) return(fail(paste0("-j needs a positive number of workers, not ", args[i + 1L])))
      }
      i <- i + 2L
      next
    }
    inputs <- c(inputs, option)
    i <- i + 1L
  }
  if (length(inputs) == 0L) inputs <- mox_example()
  if (is.null(output_dir)) {
    if (length(inputs) > 1L || dir.exists(inputs)) return(fail(paste0("several pages need -o DIR\n", usage)))
    reader <- if (is_fetchable_url(inputs)) list(x = inputs) else list(file = inputs)
    markdown <- tryCatch(mox_markdown(do.call(mox_parse, reader)), moxdom_error = function(e) e)
    if (inherits(markdown, "condition")) return(fail(conditionMessage(markdown)))
    cat(markdown, "\n", sep = "")
    return(0L)
  }
  workers <- if (is.null(workers)) future::availableCores() else workers
  if (workers > 1L) {
    previous <- future::plan(future::multisession, workers = workers)
    on.exit(future::plan(previous))
  }
  report <- tryCatch(mox_convert(inputs, output_dir), moxdom_error = function(e) e)
  if (inherits(report, "condition")) return(fail(conditionMessage(report)))
  counts <- table(factor(report$status, c("ok", "skipped", "error")))
  cat(sprintf("%d converted, %d skipped (already there), %d failed; written to %s\n",
              counts[["ok"]], counts[["skipped"]], counts[["error"]], output_dir), file = stderr())
  failed <- report[report$status == "error", ]
  for (k in seq_len(nrow(failed))) cat("  ", failed$input[k], ": ", failed$message[k], "\n", sep = "", file = stderr())
  if (nrow(failed)) 1L else 0L
}
