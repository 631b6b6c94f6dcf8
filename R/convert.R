# Batch conversion: many pages to files, in parallel through the future framework.
#
# Every worker reads and parses its own pages and writes their outputs itself; only paths,
# options and the rows of the report travel between processes, never a document handle. So the
# same call runs in this session (plan(sequential)), on the cores of one machine
# (plan(multisession)) or on other machines (plan(cluster), future.batchtools), whichever plan
# the user has set.
#
# An output file's name is a function of its source: a folder's pages mirror their paths inside
# the folder, a file takes its own name, a URL its host and path with a short hash of the whole
# URL. The output folder keeps a manifest (manifest_name) of which source wrote each file, so a
# later run skips or replaces only files that the same source wrote, and never takes over a file
# it cannot account for: a page whose name is taken gets a counter ("-2", "-3", ...).

# What each target format writes, and the extension of its files. `options` holds main and
# exclude, and for Markdown the link options too (see convert_render_options()).
convert_formats <- list(
  markdown = list(extension = "md", render = function(doc, options) do.call(mox_markdown, c(list(doc), options))),
  text = list(extension = "txt", render = function(doc, options) mox_text(doc, main = options$main, exclude = options$exclude)),
  html = list(extension = "html", render = function(doc, options) {
    html_declaring_utf8(mox_html(doc, main = options$main, exclude = options$exclude))
  })
)

# Longest folder or file name stem of an output path, in bytes: file systems allow 255, and the
# counter, the extension and the temporary name's additions take up to about 40 more.
output_stem_bytes <- 120L

# The time limit of each page's parse when `max_seconds` is not given: far more than any page a
# person wrote needs, short enough that a hostile page does not hold a worker for many minutes.
convert_max_seconds <- 60

# The manifest in an output folder: one line per file written, "<md5 of its source>\t<path
# inside the folder>"; the last line for a path says which source wrote the file there now.
manifest_name <- ".moxdom-sources"

mox_convert <- function(x, output_dir, to = "markdown", overwrite = FALSE, progress = TRUE,
                        pattern = html_file_pattern, main = FALSE, exclude = NULL, base_url = NULL,
                        url_rewrite = NULL, unsafe_urls = c("drop", "keep"), tables = c("pipe", "html", "blocks"),
                        ...) {
  call <- sys.call()
  if (!is.character(x) || anyNA(x)) mox_bad_argument("x", "a character vector of file paths, folders or URLs", call = call)
  if (!is.character(output_dir) || length(output_dir) != 1L || is.na(output_dir) || !nzchar(output_dir)) {
    mox_bad_argument("output_dir", "the path of one folder", call = call)
  }
  to <- choice_value(to, names(convert_formats), "to", call)
  overwrite <- flag_value(overwrite, "overwrite", call)
  progress <- flag_value(progress, "progress", call)
  if (!is.character(pattern) || length(pattern) != 1L || is.na(pattern) ||
      inherits(tryCatch(grepl(pattern, ""), error = identity, warning = identity), "condition")) {
    mox_bad_argument("pattern", "one regular expression that the names of a folder's pages match", call = call)
  }
  parse_options <- convert_parse_options(list(...), call)
  render_options <- convert_render_options(to, main, exclude, base_url, url_rewrite, unsafe_urls, call, tables)
  if (file.exists(output_dir) && !dir.exists(output_dir)) {
    mox_abort(paste0("cannot write to '", output_dir, "': it is a file, not a folder"), "moxdom_io_error", call = call)
  }
  if (!dir.exists(output_dir) && !dir.create(output_dir, recursive = TRUE, showWarnings = FALSE)) {
    mox_abort(paste0("cannot create the folder '", output_dir, "'"), "moxdom_io_error", call = call)
  }

  output_dir <- normalizePath(output_dir, winslash = "/")
  manifest <- read_manifest(output_dir)
  pages <- expand_inputs(x, output_dir, manifest, pattern)
  left_out <- attr(pages, "left_out")
  pages <- plan_outputs(pages, output_dir, convert_formats[[to]]$extension, overwrite, manifest)
  rows <- run_in_futures(pages, to, parse_options, progress, output_dir, render_options)
  rownames(rows) <- NULL
  structure(rows, left_out = left_out)
}

# The options given to mox_convert() for mox_parse(): names it takes, other than what to read;
# max_seconds is convert_max_seconds unless given.
convert_parse_options <- function(options, call) {
  allowed <- setdiff(names(formals(mox_parse)), c("x", "file", "fragment"))
  given <- names(options)
  if (length(options) && (is.null(given) || any(!nzchar(given)) || any(!given %in% allowed))) {
    mox_bad_argument("...", paste0("named options of mox_parse(): ", paste(allowed, collapse = ", ")), call = call)
  }
  if (is.null(options$max_seconds)) options$max_seconds <- convert_max_seconds
  options
}

# The options of the writer of format `to`, checked once here rather than on every page: main
# and a selector string for exclude (a node set belongs to one document, not to many pages);
# for Markdown also the link options of mox_markdown(), which other formats do not take.
convert_render_options <- function(to, main, exclude, base_url, url_rewrite, unsafe_urls, call,
                                   tables = markdown_table_modes) {
  main <- flag_value(main, "main", call)
  if (!is.null(exclude)) {
    if (!is.character(exclude) || length(exclude) != 1L || is.na(exclude)) {
      mox_bad_argument("exclude", "NULL or one CSS selector string", call = call)
    }
    run_select(mox_parse(""), exclude, select_all, Inf, call)
  }
  options <- list(main = main, exclude = exclude)
  links <- list(base_url = base_url, url_rewrite = url_rewrite, unsafe_urls = unsafe_urls, tables = tables)
  if (to != "markdown") {
    given <- names(links)[!vapply(links, is.null, TRUE) & !names(links) %in% c("unsafe_urls", "tables")]
    if (!identical(unsafe_urls, c("drop", "keep"))) given <- c(given, "unsafe_urls")
    if (!identical(tables, markdown_table_modes)) given <- c(given, "tables")
    if (length(given)) mox_bad_argument(given[1L], "left out unless `to` is \"markdown\"", call = call)
    return(options)
  }
  links$base_url <- markdown_base_url_value(base_url, call)
  links$unsafe_urls <- choice_value(unsafe_urls, c("drop", "keep"), "unsafe_urls", call)
  links$tables <- choice_value(tables, markdown_table_modes, "tables", call)
  if (!is.null(url_rewrite) && !is.function(url_rewrite)) {
    mox_bad_argument("url_rewrite", "NULL or a function taking and returning a character vector", call = call)
  }
  c(options, links)
}

# One row per page: the input as given (a folder gives one row per page in it, in byte order of
# their paths), what to read, the key that identifies the source across runs, and the stem of
# its output's path (with "/" between the folders a folder's page lies in). A folder without
# pages gives one row that reports it. The attribute "left_out" holds the paths of folders'
# files whose names `pattern` does not match.
expand_inputs <- function(x, output_dir, manifest, pattern) {
  is_url <- is_fetchable_url(x)
  is_folder <- !is_url & dir.exists(x)
  # One path inside the folder per page of a folder, NA for a folder without pages and for
  # anything else.
  left_out <- character()
  found <- lapply(seq_along(x), function(i) {
    pages <- if (is_folder[i]) folder_pages(x[i], output_dir, manifest, pattern) else character()
    left_out <<- c(left_out, attr(pages, "left_out"))
    if (length(pages)) as.vector(pages) else NA_character_
  })
  count <- lengths(found)
  relative <- unlist(found, use.names = FALSE)
  kind <- rep(ifelse(is_url, "url", ifelse(is_folder, "page", "file")), count)
  kind[kind == "page" & is.na(relative)] <- "empty"
  input <- rep(x, count)
  page <- kind == "page"
  input[page] <- paste0(sub("/+$", "", input[page], useBytes = TRUE), "/", relative[page])
  pages <- data.frame(input = input, source = ifelse(kind == "empty", NA_character_, input),
                      key = rep(NA_character_, length(input)), stem = rep("", length(input)), stringsAsFactors = FALSE)
  url <- kind == "url"
  file <- kind == "file"
  if (any(url)) pages$key[url] <- paste0("url:", input[url])
  if (any(url)) pages$stem[url] <- url_stem(input[url])
  if (any(page | file)) pages$key[page | file] <- file_key(input[page | file])
  pages$stem[page] <- mirrored_stem(relative[page])
  pages$stem[file] <- safe_stem(without_extension(basename(input[file])))
  structure(pages, left_out = left_out)
}

# Paths without their file name's extension, ".gz" and the one before it both.
without_extension <- function(paths) {
  sub("\\.[^./]*$", "", sub("\\.gz$", "", paths, ignore.case = TRUE, useBytes = TRUE), useBytes = TRUE)
}

# The pages of a folder, as paths inside it in byte order: its files whose names match
# `pattern`, in its subfolders too, hidden ones left out; the attribute "left_out" holds the
# paths of the other files (under the folder's path as given). Links to folders are not followed (a walk through
# them may never end); a link to a file is a page like the file. Files the conversion wrote
# into the output folder are left out (by the manifest), and everything under the output folder
# when that lies inside this one.
folder_pages <- function(folder, output_dir, manifest, pattern) {
  found <- list()
  skipped <- list()
  pending <- ""
  while (length(pending)) {
    inside <- pending[length(pending)]
    pending <- pending[-length(pending)]
    names <- list.files(if (nzchar(inside)) paste0(folder, "/", inside) else folder, no.. = TRUE)
    if (length(names) == 0L) next
    relative <- if (nzchar(inside)) paste0(inside, "/", names) else names
    kinds <- file_kinds(paste0(folder, "/", relative), follow = FALSE)
    pending <- c(pending, relative[kinds == "folder"])
    named <- grepl(pattern, names, ignore.case = TRUE, useBytes = TRUE)
    links <- which(kinds == "link")
    kinds[links] <- ifelse(file_kinds(paste0(folder, "/", relative[links])) == "folder", "folder_link", "file")
    found[[length(found) + 1L]] <- relative[kinds != "folder" & kinds != "folder_link" & named]
    skipped[[length(skipped) + 1L]] <- relative[kinds == "file" & !named]
  }
  skipped <- sort(as.character(unlist(skipped, use.names = FALSE)), method = "radix")
  left_out <- if (length(skipped)) paste0(sub("/+$", "", folder), "/", skipped) else character()
  found <- sort(as.character(unlist(found, use.names = FALSE)), method = "radix")
  if (length(found) == 0L) return(structure(character(), left_out = left_out))
  absolute <- paste0(normalizePath(folder, winslash = "/"), "/", found)
  in_output <- startsWith(absolute, paste0(output_dir, "/"))
  output_inside <- startsWith(output_dir, paste0(normalizePath(folder, winslash = "/"), "/"))
  written <- absolute %in% paste0(output_dir, "/", manifest$path)
  structure(found[!(in_output & (output_inside | written))], left_out = left_out)
}

# The key of a file source: "file:" and its absolute path (links in its name not resolved).
file_key <- function(paths) {
  folders <- dirname(paths)
  distinct <- unique(folders)
  normalized <- normalizePath(distinct, winslash = "/", mustWork = FALSE)[match(folders, distinct)]
  paste0("file:", normalized, "/", basename(paths))
}

# Output path stems that mirror pages' paths inside their folder: each folder and the file name
# (without its extension) made a safe stem.
mirrored_stem <- function(relative) {
  if (length(relative) == 0L) return(character())
  parts <- strsplit(without_extension(relative), "/", fixed = TRUE, useBytes = TRUE)
  safe <- safe_stem(unlist(parts, use.names = FALSE))
  vapply(split(safe, rep.int(seq_along(parts), lengths(parts))), paste, "", collapse = "/", USE.NAMES = FALSE)
}

# A file name stem that stays inside the output folder on every system, whatever the locale:
# the text's bytes read as UTF-8 (a byte that is not shows as "<xx>"), runs of characters other
# than letters, digits, "-" and "_" (path separators and dots among them) made one "_", cut to
# output_stem_bytes at a character boundary; an empty result becomes "page".
safe_stem <- function(text) {
  latin1 <- Encoding(text) == "latin1"
  text[latin1] <- enc2utf8(text[latin1])
  stem <- gsub("[^\\p{L}\\p{N}_-]+", "_", iconv(text, "UTF-8", "UTF-8", sub = "byte"), perl = TRUE)
  stem <- cut_utf8_bytes(gsub("^_+|_+$", "", stem), output_stem_bytes)
  stem[!nzchar(stem)] <- "page"
  stem
}

# UTF-8 strings cut to at most `limit` bytes, at a character boundary.
cut_utf8_bytes <- function(text, limit) {
  long <- which(nchar(text, type = "bytes") > limit)
  text[long] <- vapply(text[long], function(one) {
    bytes <- charToRaw(one)
    end <- limit
    # A byte 10xxxxxx continues the character before it: cut before that character.
    while (end > 0L && bitwAnd(as.integer(bytes[end + 1L]), 0xC0L) == 0x80L) end <- end - 1L
    cut <- rawToChar(bytes[seq_len(end)])
    Encoding(cut) <- "UTF-8"
    cut
  }, "", USE.NAMES = FALSE)
  text
}

# Names taken without regard to case, and for each stem the counter to try next: picking a
# name costs about the same however many names share a stem.
new_namer <- function() {
  taken <- new.env(hash = TRUE, parent = emptyenv())
  counters <- new.env(hash = TRUE, parent = emptyenv())
  is_taken <- function(name) exists(tolower(name), envir = taken, inherits = FALSE)
  list(
    take = function(name) assign(tolower(name), TRUE, envir = taken),
    is_taken = is_taken,
    # The stem itself, else the first "stem-N" from N = 2 that is free here and usable.
    free_name = function(stem, usable = function(name) TRUE) {
      if (!is_taken(stem) && usable(stem)) return(stem)
      key <- tolower(stem)
      counter <- if (exists(key, envir = counters, inherits = FALSE)) counters[[key]] else 2L
      repeat {
        candidate <- paste0(stem, "-", counter)
        counter <- counter + 1L
        if (!is_taken(candidate) && usable(candidate)) break
      }
      assign(key, counter, envir = counters)
      candidate
    }
  )
}

# Stems made unique without regard to case, in order: later repeats get "-2", "-3", ...
# An empty stem (an input that gives no page) stays empty.
unique_stems <- function(stems) {
  namer <- new_namer()
  for (i in which(nzchar(stems))) {
    stems[i] <- namer$free_name(stems[i])
    namer$take(stems[i])
  }
  stems
}

# The records of an output folder's manifest: data frame (hash, path), in the order written;
# lines that are not whole records (a run stopped while writing one) are left out.
read_manifest <- function(output_dir) {
  file <- paste0(output_dir, "/", manifest_name)
  lines <- if (file.exists(file)) readLines(file, warn = FALSE, encoding = "UTF-8") else character()
  fields <- strsplit(lines, "\t", fixed = TRUE)
  whole <- lengths(fields) == 2L
  hash <- vapply(fields[whole], `[`, "", 1L)
  path <- vapply(fields[whole], `[`, "", 2L)
  keep <- grepl("^[0-9a-f]{32}$", hash) & nzchar(path)
  data.frame(hash = hash[keep], path = path[keep], stringsAsFactors = FALSE)
}

# Appends a record to the manifest: one write of one short line, which appends whole even when
# other processes append at the same time.
record_output <- function(output_dir, hash, path) {
  con <- file(paste0(output_dir, "/", manifest_name), "ab")
  on.exit(close(con))
  writeBin(charToRaw(enc2utf8(paste0(hash, "\t", path, "\n"))), con)
}

# The hash of the source that wrote each path (lower case), by the manifest's last record for it.
manifest_owners <- function(manifest) {
  last <- !duplicated(tolower(manifest$path), fromLast = TRUE)
  list2env(as.list(structure(manifest$hash[last], names = tolower(manifest$path[last]))), hash = TRUE)
}

# Each page's output: its path inside the output folder and in full, its source's hash, and
# what to do: "skip" (the same source wrote it and overwrite is FALSE), "replace" (the same
# source wrote it), or "create" (the name is free). A page keeps the name its source had in an
# earlier run; a new page takes its stem unless this run, another source or a file the manifest
# does not account for holds that name, and then the first free "stem-N".
plan_outputs <- function(pages, output_dir, extension, overwrite, manifest) {
  owners <- manifest_owners(manifest)
  recorded <- manifest[endsWith(manifest$path, paste0(".", extension)), ]
  recorded <- recorded[vapply(tolower(recorded$path), function(p) owners[[p]], "") == recorded$hash, ]
  own <- list2env(as.list(structure(recorded$path, names = recorded$hash)), hash = TRUE)
  pages$hash <- cli::hash_md5(pages$key)
  pages$path <- rep(NA_character_, nrow(pages))
  pages$action <- rep("create", nrow(pages))
  namer <- new_namer()
  present <- function(path) file_kinds(paste0(output_dir, "/", path), follow = FALSE) != "missing"
  for (i in which(!is.na(pages$source))) {
    hash <- pages$hash[i]
    path <- own[[hash]]
    stem <- if (is.null(path)) NULL else substr(path, 1L, nchar(path) - nchar(extension) - 1L)
    if (is.null(stem) || namer$is_taken(stem)) {
      usable <- function(stem) {
        owner <- owners[[tolower(paste0(stem, ".", extension))]]
        if (is.null(owner)) !present(paste0(stem, ".", extension)) else owner == hash
      }
      stem <- namer$free_name(pages$stem[i], usable)
    }
    namer$take(stem)
    path <- paste0(stem, ".", extension)
    pages$path[i] <- path
    if (identical(owners[[tolower(path)]], hash) && present(path)) pages$action[i] <- if (overwrite) "replace" else "skip"
  }
  pages$output <- ifelse(is.na(pages$path), NA_character_, paste0(output_dir, "/", pages$path))
  pages
}

# Converts the pages in chunks, each chunk one future, keeping as many futures running as the
# plan has workers, and advances the progress bar as chunks finish. A chunk whose worker fails
# or dies is tried once more, a page per chunk, on workers started afresh; a page that fails
# again is reported as an error. The report always comes back, a row per page.
run_in_futures <- function(pages, to, parse_options, progress, output_dir, render_options) {
  total <- nrow(pages)
  workers <- max(1, min(future::nbrOfWorkers(), total))
  # About four chunks per worker balance the load; a backend with unbounded workers (a batch
  # scheduler) gets chunks as for 32 workers rather than one job per page.
  chunk_size <- if (workers == 1) 1L else max(1L, min(20L, ceiling(total / (min(workers, 32) * 4))))
  queue <- lapply(split(seq_len(total), ceiling(seq_len(total) / chunk_size)), function(index) list(index = index, retry = FALSE))
  results <- list()
  if (progress && total > 0L) {
    # Shown at once, at 0 of the total, rather than after cli's usual delay.
    shown_after <- options(cli.progress_show_after = 0)
    on.exit(options(shown_after), add = TRUE)
    bar <- cli::cli_progress_bar(
      total = total, clear = FALSE, .envir = environment(),
      format = "Converting {cli::pb_bar} {cli::pb_current}/{cli::pb_total} pages | {cli::pb_elapsed}"
    )
    cli::cli_progress_update(set = 0, id = bar, force = TRUE)
  }
  running <- list()
  refresh <- FALSE
  done <- 0L
  finish <- function(job, rows) {
    results[[length(results) + 1L]] <<- list(index = job$index, rows = rows)
    done <<- done + length(job$index)
  }
  # A job whose future failed: its pages are queued again one by one, or reported when they were
  # a retry already.
  lost <- function(job, error) {
    refresh <<- TRUE
    if (job$retry) return(finish(job, worker_failed_rows(pages[job$index, ], error)))
    queue <<- c(lapply(job$index, function(i) list(index = i, retry = TRUE)), queue)
  }
  while (length(queue) || length(running)) {
    while (!refresh && length(queue) && length(running) < workers) {
      job <- queue[[1L]]
      queue <- queue[-1L]
      job$future <- tryCatch(future::future(
        quote(convert_pages(chunk_pages, to, parse_options, output_dir, render_options)), substitute = FALSE,
        globals = list(convert_pages = convert_pages, chunk_pages = pages[job$index, ], to = to,
                       render_options = render_options, parse_options = parse_options, output_dir = output_dir),
        packages = "moxdom", seed = NULL
      ), error = identity)
      if (inherits(job$future, "error")) lost(job, job$future) else running[[length(running) + 1L]] <- job
    }
    if (length(running) == 0L) {
      if (refresh) refresh <- !refresh_workers()
      if (refresh) queue <- give_up(queue, pages, finish)
      next
    }
    finished <- vapply(running, function(job) tryCatch(future::resolved(job$future), error = function(e) TRUE), logical(1))
    if (!any(finished)) {
      Sys.sleep(0.02)
      next
    }
    for (job in running[finished]) {
      rows <- future_rows(job$future)
      if (inherits(rows, "error")) lost(job, rows) else finish(job, rows)
    }
    running <- running[!finished]
    if (progress && total > 0L) cli::cli_progress_update(set = done, id = bar)
  }
  if (progress && total > 0L) cli::cli_progress_done(id = bar)
  index <- as.integer(unlist(lapply(results, `[[`, "index"), use.names = FALSE))
  rows <- do.call(rbind, c(list(report_rows(pages[0, ])), lapply(results, `[[`, "rows")))
  rows[order(index), , drop = FALSE]
}

# Starts the plan's workers afresh (setting the plan again does), after one died; FALSE when
# that fails.
refresh_workers <- function() {
  strategies <- future::plan("list")
  !inherits(tryCatch(future::plan(strategies), error = identity), "error")
}

# Reports every queued page as failed when no worker can be had; returns the empty queue.
give_up <- function(queue, pages, finish) {
  for (job in queue) finish(job, report_rows(pages[job$index, ], "error", "no worker could be started to convert the page"))
  list()
}

# The report rows a finished future gives, or the error that getting them raised.
future_rows <- function(future) tryCatch(future::value(future), error = identity)

# Error rows for the pages of a future whose worker failed.
worker_failed_rows <- function(pages, error) {
  report_rows(pages, status = "error", message = paste0("the worker failed: ", conditionMessage(error)))
}

# The rows a finished future gives, or error rows for its pages when its worker failed.
chunk_result <- function(future, pages) {
  rows <- future_rows(future)
  if (inherits(rows, "error")) worker_failed_rows(pages, rows) else rows
}

# Report rows for pages, one each.
report_rows <- function(pages, status = character(nrow(pages)), message = character(nrow(pages)),
                        bytes = rep(NA_real_, nrow(pages)), seconds = rep(NA_real_, nrow(pages))) {
  data.frame(input = pages$input, output = pages$output, status = status, message = message,
             bytes = bytes, seconds = seconds, stringsAsFactors = FALSE)
}

# Converts pages one after another in this process; returns their report rows. Runs on the
# workers: every page is read, parsed, written and released here.
convert_pages <- function(pages, to, parse_options, output_dir, render_options = list(main = FALSE)) {
  rows <- lapply(seq_len(nrow(pages)), function(i) convert_page(pages[i, ], to, parse_options, output_dir, render_options))
  do.call(rbind, c(list(report_rows(pages[0, ])), rows))
}

convert_page <- function(page, to, parse_options, output_dir, render_options) {
  started <- proc.time()[["elapsed"]]
  row <- function(status, message = "", bytes = NA_real_) {
    report_rows(page, status, message, bytes, proc.time()[["elapsed"]] - started)
  }
  if (is.na(page$source)) return(row("error", "the folder holds no file whose name matches `pattern`"))
  if (page$action == "skip") {
    return(row("skipped", "the output exists; overwrite = TRUE converts the page again", file.size(page$output)))
  }
  doc <- NULL
  on.exit(if (!is.null(doc)) mox_release(doc))
  tryCatch({
    reader <- if (is_fetchable_url(page$source)) list(x = page$source) else list(file = page$source)
    doc <- do.call(mox_parse, c(reader, parse_options))
    bytes <- charToRaw(enc2utf8(paste0(convert_formats[[to]]$render(doc, render_options), "\n")))
    install_output(bytes, page, output_dir)
    row("ok", bytes = length(bytes))
  }, error = function(e) row("error", conditionMessage(e)))
}

# Puts a page's output in place and records its source in the manifest. "replace" replaces the
# file the same source wrote; "create" makes the name only if it is still free, so that a run
# never replaces a file another run wrote meanwhile (unless the manifest says the same source
# wrote it, as a worker that died after writing would have).
install_output <- function(bytes, page, output_dir) {
  path <- page$output
  if (!dir.exists(dirname(path))) dir.create(dirname(path), recursive = TRUE, showWarnings = FALSE)
  partial <- write_partial(bytes, path)
  on.exit(unlink(partial))
  if (page$action == "replace") {
    rename_into_place(partial, path)
  } else if (!link_into_place(partial, path)) {
    if (!identical(manifest_owners(read_manifest(output_dir))[[tolower(page$path)]], page$hash)) {
      stop("'", path, "' was written by another run meanwhile; run again to convert the page under another name", call. = FALSE)
    }
    rename_into_place(partial, path)
  }
  record_output(output_dir, page$hash, page$path)
}

# Writes bytes to a temporary file beside `path` and checks that all of them reached it: a
# warning while writing or closing (a full disk) and a size that differs after closing are
# errors, and the temporary file is removed. Returns the temporary file's path.
write_partial <- function(bytes, path) {
  partial <- tempfile(paste0(".", basename(path), "-"), tmpdir = dirname(path), fileext = ".part")
  complete <- FALSE
  on.exit(if (!complete) unlink(partial))
  fail <- function(reason) stop("cannot write '", path, "': ", reason, call. = FALSE)
  problem <- tryCatch(withCallingHandlers({
    con <- file(partial, "wb")
    tryCatch(writeBin(bytes, con), finally = close(con))
    NULL
  }, warning = function(w) stop(conditionMessage(w), call. = FALSE)), error = conditionMessage)
  if (!is.null(problem)) fail(problem)
  size <- file.size(partial)
  if (is.na(size) || size != length(bytes)) {
    fail(paste0("only ", format(size, big.mark = ","), " of ", format(length(bytes), big.mark = ","), " bytes reached the disk"))
  }
  complete <- TRUE
  partial
}

# Gives a complete temporary file the name `path` if no file, folder or link has it (a hard
# link, which never replaces anything); FALSE when the name is taken. On a file system without
# hard links the file is renamed instead.
link_into_place <- function(partial, path) {
  if (suppressWarnings(file.link(partial, path))) return(TRUE)
  if (file_kinds(path, follow = FALSE) != "missing") return(FALSE)
  rename_into_place(partial, path)
  TRUE
}

# Renames a complete temporary file to `path`, replacing what has that name.
rename_into_place <- function(partial, path) {
  renamed <- withCallingHandlers(file.rename(partial, path), warning = function(w) {
    stop("cannot write '", path, "': ", sub("^.*: ", "", conditionMessage(w)), call. = FALSE)
  })
  if (!renamed) stop("cannot write '", path, "'", call. = FALSE)
}

# HTML written as UTF-8 that says so: every <meta> that declares a charset (a charset attribute,
# or http-equiv="content-type" with a charset in its content) is left out, and
# <meta charset="UTF-8"> opens the head, so that a browser or a parse that reads the file again
# does not take its UTF-8 bytes for the encoding the page came in. Tags are found in the
# serializer's output, which escapes "<" and ">" in attribute values: "<meta" inside a comment
# or the raw text of a script or style is text, and is left alone.
html_declaring_utf8 <- function(html) {
  bytes <- charToRaw(html)
  find <- function(pattern, ...) {
    at <- gregexpr(pattern, html, useBytes = TRUE, ...)[[1L]]
    structure(as.integer(at[at > 0L]), match.length = attr(at, "match.length")[at > 0L])
  }
  # The first of positions after `at`, or NA.
  after <- function(at, positions) positions[findInterval(at, positions) + 1L]
  raw_text <- "script|style|xmp|iframe|noembed|noframes|noscript|plaintext"
  starts <- find(paste0("<(!--|(meta|head|", raw_text, ")[\t\n\f\r />])"), ignore.case = TRUE, perl = TRUE)
  tag_ends <- find(">", fixed = TRUE)
  comment_ends <- find("-->", fixed = TRUE)
  end_tags <- find(paste0("</(", raw_text, ")[\t\n\f\r />]"), ignore.case = TRUE, perl = TRUE)
  end_tag_names <- vapply(seq_along(end_tags), function(k) {
    tolower(rawToChar(bytes[(end_tags[k] + 2L):(end_tags[k] + attr(end_tags, "match.length")[k] - 2L)]))
  }, "")
  keep <- rep(TRUE, length(bytes))
  insert_at <- 0L
  skip_until <- 0L
  for (start in starts) {
    if (start < skip_until) next
    opening <- rawToChar(bytes[start:min(length(bytes), start + 10L)])
    name <- tolower(regmatches(opening, regexpr("^<(!--|[A-Za-z]+)", opening)))
    tag_end <- after(start, tag_ends)
    if (name == "<!--") {
      skip_until <- after(start + 3L, comment_ends) + 3L
    } else if (name == "<head") {
      if (insert_at == 0L && !is.na(tag_end)) insert_at <- tag_end
    } else if (name == "<meta") {
      if (is.na(tag_end)) break
      tag <- rawToChar(bytes[start:tag_end])
      declares <- grepl("[\t\n\f\r ]charset=", tag, ignore.case = TRUE) ||
        (grepl("[\t\n\f\r ]http-equiv=\"content-type\"", tag, ignore.case = TRUE) &&
           grepl("[\t\n\f\r ]content=\"[^\"]*charset", tag, ignore.case = TRUE))
      if (declares) keep[start:tag_end] <- FALSE
    } else {
      skip_until <- after(start, end_tags[end_tag_names == substring(name, 2L)])
    }
    if (is.na(skip_until)) break
  }
  declaration <- charToRaw("<meta charset=\"UTF-8\">")
  head <- seq_len(insert_at)
  result <- rawToChar(c(bytes[head][keep[head]], declaration, bytes[-head][keep[-head]]))
  Encoding(result) <- "UTF-8"
  result
}

# The command line of tools/run.sh; returns the exit status. Arguments: pages (files, folders,
# URLs), "-o DIR" to write one file per page into DIR, "-j N" for N parallel workers, and the
# options of mox_convert() that shape the Markdown: "--main", "--exclude SELECTOR",
# "--base-url URL", "--url-rewrite FUNCTION" (R code of a function) and "--keep-unsafe-urls".
# Without -o, one page is converted to standard output; without pages, the example page. Every
# failure ends in a line on standard error, and a run with -o always in its summary.
convert_command <- function(args) {
  usage <- paste0("usage: run.sh [OPTIONS] [PAGE] | run.sh -o DIR [-j WORKERS] [OPTIONS] PAGE_OR_FOLDER_OR_URL...\n",
                  "options: --main  --exclude SELECTOR  --base-url URL  --url-rewrite 'function(urls) ...'",
                  "  --keep-unsafe-urls")
  fail <- function(message) {
    cat("run.sh: ", message, "\n", sep = "", file = stderr())
    2L
  }
  output_dir <- NULL
  workers <- NULL
  inputs <- character()
  options <- list(main = FALSE, exclude = NULL, base_url = NULL, url_rewrite = NULL, unsafe_urls = "drop")
  i <- 1L
  while (i <= length(args)) {
    option <- args[i]
    if (option %in% c("-h", "--help")) {
      cat(usage, "\n", sep = "")
      return(0L)
    }
    if (option %in% c("--main", "--keep-unsafe-urls")) {
      if (option == "--main") options$main <- TRUE else options$unsafe_urls <- "keep"
      i <- i + 1L
      next
    }
    if (option %in% c("--exclude", "--base-url", "--url-rewrite")) {
      if (i == length(args)) return(fail(paste0(option, " needs a value\n", usage)))
      value <- args[i + 1L]
      if (option == "--exclude") options$exclude <- value
      if (option == "--base-url") options$base_url <- value
      if (option == "--url-rewrite") {
        options$url_rewrite <- tryCatch(eval(parse(text = value), globalenv()), error = identity)
        if (!is.function(options$url_rewrite)) {
          return(fail(paste0("--url-rewrite needs the R code of a function, such as 'function(urls) urls', not ", value)))
        }
      }
      i <- i + 2L
      next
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
    markdown <- tryCatch({
      render_options <- do.call(convert_render_options, c(list("markdown"), options, list(call = NULL)))
      doc <- do.call(mox_parse, c(reader, max_seconds = convert_max_seconds))
      convert_formats$markdown$render(doc, render_options)
    }, error = identity)
    if (inherits(markdown, "condition")) return(fail(conditionMessage(markdown)))
    cat(markdown, "\n", sep = "")
    return(0L)
  }
  workers <- if (is.null(workers)) future::availableCores() else workers
  if (workers > 1L) {
    previous <- future::plan(future::multisession, workers = workers)
    on.exit(future::plan(previous))
  }
  report <- tryCatch(do.call(mox_convert, c(list(inputs, output_dir), options)), error = identity)
  if (inherits(report, "condition")) return(fail(conditionMessage(report)))
  counts <- table(factor(report$status, c("ok", "skipped", "error")))
  left_out <- length(attr(report, "left_out"))
  cat(sprintf("%d converted, %d skipped (already there), %d failed; written to %s\n",
              counts[["ok"]], counts[["skipped"]], counts[["error"]], output_dir), file = stderr())
  if (left_out) cat(sprintf("%d files in the folders left out: their names are not those of pages\n", left_out), file = stderr())
  failed <- report[report$status == "error", ]
  for (k in seq_len(nrow(failed))) cat("  ", failed$input[k], ": ", failed$message[k], "\n", sep = "", file = stderr())
  if (nrow(failed)) 1L else 0L
}
