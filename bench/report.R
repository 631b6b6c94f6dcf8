# Turns the raw measurements in bench/out/ into bench/results.md.
#
#   Rscript bench/report.R OUT_DIR RESULTS_MD

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2L) stop("usage: Rscript report.R OUT_DIR RESULTS_MD")
out_dir <- args[1]
results <- args[2]
path <- function(name) file.path(out_dir, name)

meta_lines <- strsplit(readLines(path("meta.tsv")), "\t", fixed = TRUE)
meta <- setNames(vapply(meta_lines, function(x) paste(x[-1], collapse = "\t"), ""),
                 vapply(meta_lines, `[`, "", 1))

read_rows <- function(file, kind, cols) {
  lines <- readLines(file)
  lines <- lines[startsWith(lines, paste0(kind, "\t"))]
  parts <- strsplit(lines, "\t", fixed = TRUE)
  df <- as.data.frame(do.call(rbind, lapply(parts, `[`, -1)), stringsAsFactors = FALSE)
  names(df) <- cols
  for (col in cols) {
    num <- suppressWarnings(as.numeric(df[[col]]))
    if (!anyNA(num)) df[[col]] <- num
  }
  df
}

bare_time <- read_rows(path("bare.tsv"), "time", c("group", "rep", "secs", "bytes", "files"))
bare_time$tool <- "bare"
bare_mem <- read_rows(path("bare.tsv"), "mem", c("group", "peak", "bytes", "files"))
r_time <- read_rows(path("r.tsv"), "time", c("tool", "group", "rep", "secs", "bytes", "files"))
xml2_free <- read_rows(path("r.tsv"), "free", c("tool", "group", "rep", "secs"))
mox_mem <- read_rows(path("r.tsv"), "mem", c("group", "peak", "frozen", "bytes", "files", "worst_peak",
                                             "worst_frozen", "nodes"))
# Every process of the run measures memory once; the figures are deterministic, so the first is kept.
bare_mem <- bare_mem[!duplicated(bare_mem$group), ]
mox_mem <- mox_mem[!duplicated(mox_mem$group), ]
native <- read.delim(path("native.tsv"), header = FALSE, col.names = c("mode", "rep", "secs", "bytes", "files"))
times <- rbind(bare_time[, c("tool", "group", "rep", "secs", "bytes", "files")], r_time)

corpus_groups <- c("cppreference", "python", "postgresql", "largest")
group_label <- c(cppreference = "cppreference (MediaWiki), sample", python = "Python 3.11 (Sphinx), sample",
                 postgresql = "PostgreSQL 15 (DocBook), sample", largest = "largest page of each source")
MB <- 1e6

fmt <- function(x, digits = 1) formatC(x, format = "f", digits = digits, big.mark = ",")
md_table <- function(df, align = NULL) {
  if (is.null(align)) align <- c("l", rep("r", ncol(df) - 1L))
  rule <- ifelse(align == "r", "---:", ":---")
  c(paste0("| ", paste(names(df), collapse = " | "), " |"),
    paste0("| ", paste(rule, collapse = " | "), " |"),
    apply(df, 1, function(row) paste0("| ", paste(row, collapse = " | "), " |")))
}

# Seconds per pass for each repeat; "overall" sums the corpus groups within each repeat.
pass_seconds <- function(tool, group) {
  d <- times[times$tool == tool, ]
  if (group == "overall") {
    d <- d[d$group %in% corpus_groups, ]
    return(tapply(d$secs, d$rep, sum))
  }
  d$secs[d$group == group]
}
group_bytes <- function(group) {
  g <- if (group == "overall") corpus_groups else group
  sum(unique(times[times$group %in% g, c("group", "bytes")])$bytes)
}
group_files <- function(group) {
  g <- if (group == "overall") corpus_groups else group
  sum(unique(times[times$group %in% g, c("group", "files")])$files)
}
speed <- function(tool, group) group_bytes(group) / MB / median(pass_seconds(tool, group))
spread <- function(tool, group) {
  s <- pass_seconds(tool, group)
  100 * (max(s) / min(s) - 1)
}

# ---- throughput ----
rows <- c(corpus_groups, "overall")
throughput <- data.frame(
  input = c(group_label[corpus_groups], "**all of the above**"),
  pages = vapply(rows, group_files, 0),
  MB = fmt(vapply(rows, group_bytes, 0) / MB, 2),
  moxdom = fmt(vapply(rows, function(g) speed("moxdom", g), 0)),
  bare = fmt(vapply(rows, function(g) speed("bare", g), 0)),
  bare_ratio = fmt(vapply(rows, function(g) speed("bare", g) / speed("moxdom", g), 0), 2),
  bare_r = fmt(vapply(rows, function(g) speed("bare_r", g), 0)),
  bare_r_ratio = fmt(vapply(rows, function(g) speed("bare_r", g) / speed("moxdom", g), 0), 2),
  xml2 = fmt(vapply(rows, function(g) speed("xml2", g), 0)),
  xml2_ratio = fmt(vapply(rows, function(g) speed("xml2", g) / speed("moxdom", g), 0), 2),
  check.names = FALSE
)
names(throughput) <- c("input", "pages", "MB", "moxdom parse+freeze MB/s", "bare Gumbo parse+destroy MB/s",
                       "bare / moxdom", "bare Gumbo in R's process MB/s", "bare in R / moxdom",
                       "xml2::read_html MB/s", "xml2 / moxdom")

# ---- the same core without R, split into parts ----
native_speed <- function(mode) median(native$bytes[native$mode == mode]) / MB / median(native$secs[native$mode == mode])
native_secs <- function(mode) median(native$secs[native$mode == mode])
# Modes take turns within each pass, so the ratio within a pass compares like with like.
paired <- function(mode) {
  a <- native[native$mode == mode, c("rep", "secs")]
  b <- native[native$mode == "bare", c("rep", "secs")]
  j <- merge(a, b, by = "rep")
  median(j$secs.x / j$secs.y)
}
mox_r_vs_native <- median(pass_seconds("moxdom", "overall")) / native_secs("mox")
bare_r_vs_c <- median(pass_seconds("bare_r", "overall")) / median(pass_seconds("bare", "overall"))
# What the ledger takes from the heap (its chunks and large blocks) against what its budget
# counts, from `mox_native memory`.
held_memory_note <- function() {
  file <- path("memory.tsv")
  if (!file.exists(file)) return("What the ledger holds on the heap was not measured in this run.")
  held <- read.delim(file, header = FALSE, col.names = c("held", "counted", "worst"))
  paste0("The ledger carves the parser's small blocks from chunks; at its peak it held ",
         fmt(held$held / held$counted, 2), " times the bytes its budget counts, summed over the pages ",
         "(worst page ", fmt(held$worst, 2), "), as measured by `bench/mox_native memory`.")
}

native_rows <- data.frame(
  what = c("bare Gumbo: parse, gumbo_destroy_output",
           "parse driver: parse with every block in the ledger, one sweep, no freezing",
           "moxdom: parse, freeze, sweep, free the frozen document"),
  speed = fmt(c(native_speed("bare"), native_speed("ledger"), native_speed("mox"))),
  secs = fmt(c(native_secs("bare"), native_secs("ledger"), native_secs("mox")), 3),
  vs_bare = fmt(c(1, paired("ledger"), paired("mox")), 3),
  check.names = FALSE
)
names(native_rows) <- c("native harness (bench/mox_native.cpp), whole corpus", "MB/s", "seconds per pass",
                        "time / bare, median of per-pass ratios")

# ---- memory ----
mem_row <- function(group) {
  g <- if (group == "overall") corpus_groups else group
  m <- mox_mem[mox_mem$group %in% g, ]
  b <- bare_mem[bare_mem$group %in% g, ]
  mb <- sum(m$bytes) / MB
  c(fmt(sum(m$peak) / MB / mb, 2), fmt(max(m$worst_peak), 2), fmt(sum(m$frozen) / MB / mb, 2),
    fmt(max(m$worst_frozen), 2), fmt(sum(b$peak) / MB / mb, 2), fmt(sum(m$nodes) / mb, 0))
}
memory <- data.frame(input = c(group_label[corpus_groups], "**all of the above**"),
                     do.call(rbind, lapply(rows, mem_row)), check.names = FALSE)
names(memory) <- c("input", "parse_peak_bytes per input byte", "worst page", "frozen_bytes per input byte",
                   "worst page", "bare Gumbo peak per input byte", "nodes per MB")

# ---- growth with size ----
scale_groups <- c("scale-x1", "scale-x2", "scale-x4", "scale-x8")
scale_page <- local({
  lines <- readLines(file.path(dirname(normalizePath(out_dir)), "corpus-sample.txt"))
  hit <- grep("\tscaling\t", lines, value = TRUE)
  if (length(hit)) paste(strsplit(hit[1], "\t")[[1]][c(1, 3)], collapse = " ") else "?"
})
scale_secs <- function(tool, g) median(pass_seconds(tool, g))
scaling <- data.frame(
  copies = c(1, 2, 4, 8),
  MB = fmt(vapply(scale_groups, group_bytes, 0) / MB, 2),
  mox_s = fmt(1000 * vapply(scale_groups, function(g) scale_secs("moxdom", g), 0), 1),
  mox_r = fmt(vapply(scale_groups, function(g) scale_secs("moxdom", g) / scale_secs("moxdom", "scale-x1"), 0), 2),
  mox_mbs = fmt(vapply(scale_groups, function(g) speed("moxdom", g), 0)),
  bare_s = fmt(1000 * vapply(scale_groups, function(g) scale_secs("bare", g), 0), 1),
  bare_r = fmt(vapply(scale_groups, function(g) scale_secs("bare", g) / scale_secs("bare", "scale-x1"), 0), 2),
  bare_mbs = fmt(vapply(scale_groups, function(g) speed("bare", g), 0)),
  peak = fmt(vapply(scale_groups, function(g) {
    m <- mox_mem[mox_mem$group == g, ]
    m$peak / m$bytes
  }, 0), 2),
  check.names = FALSE
)
names(scaling) <- c("copies", "MB", "moxdom ms", "moxdom time / 1 copy", "moxdom MB/s", "bare ms",
                    "bare time / 1 copy", "bare MB/s", "moxdom parse_peak per byte")

# ---- callgrind ----
# Reads callgrind_annotate's listing into rows of event counts and the function's name.
read_annotate <- function(file) {
  lines <- readLines(file)
  events_line <- grep("^Events shown:", lines, value = TRUE)[1]
  events <- strsplit(trimws(sub("^Events shown:", "", events_line)), "\\s+")[[1]]
  cell <- "([0-9,]+(?: \\(\\s*[0-9.]+%\\))?|\\.)\\s+"
  pattern <- paste0("^\\s*", strrep(cell, length(events)), "(.*)$")
  hits <- regmatches(lines, regexec(pattern, lines, perl = TRUE))
  keep <- lengths(hits) > 0
  m <- do.call(rbind, hits[keep])
  counts <- apply(m[, 2:(length(events) + 1), drop = FALSE], 2, function(x) {
    x <- sub(" .*$", "", x)
    x[x == "."] <- "0"
    as.numeric(gsub(",", "", x))
  })
  if (is.null(dim(counts))) counts <- matrix(counts, nrow = 1)
  colnames(counts) <- events
  data.frame(counts, name = m[, length(events) + 2], stringsAsFactors = FALSE)
}
short_name <- function(x) {
  obj <- sub("^.*\\[([^]]*)\\]\\s*$", "\\1", x)
  obj <- ifelse(obj == x, "", basename(obj))
  x <- sub("\\s*\\[[^]]*\\]\\s*$", "", x)
  x <- sub("^[*<>]\\s+", "", x)
  x <- sub("\\s*\\([0-9,]+x\\)$", "", x)
  x <- gsub("\\(anonymous namespace\\)::", "", x)
  file <- sub(":.*$", "", x)
  fn <- sub("^[^:]*:", "", x)
  fn <- sub("\\(.*$", "", fn)
  fn <- ifelse(grepl("^0x[0-9a-f]+", fn), paste0("(unnamed ", sub("^0x0*", "0x", fn), ")"), fn)
  where <- ifelse(file == "???", obj, basename(file))
  paste0("`", fn, "` (", where, ")")
}
# The callees of one function in a --tree=calling listing: its own line is "*", callees ">".
tree_block <- function(tree, fn_pattern) {
  start <- which(grepl("^\\*", tree$name) & grepl(fn_pattern, tree$name))[1]
  if (is.na(start)) return(NULL)
  end <- start
  while (end + 1L <= nrow(tree) && grepl("^>", tree$name[end + 1L])) end <- end + 1L
  tree[start:end, ]
}
calls_of <- function(name) as.numeric(gsub(",", "", sub("^.*\\(([0-9,]+)x\\).*$", "\\1", name)))

profile_lines <- tryCatch({
  self_mox <- read_annotate(path("cg.mox.self.txt"))
  self_bare <- read_annotate(path("cg.bare.self.txt"))
  tree_mox <- read_annotate(path("cg.mox.tree.txt"))
  tree_bare <- read_annotate(path("cg.bare.tree.txt"))
  callee <- function(tree, caller, pattern) {
    b <- tree_block(tree, caller)
    if (is.null(b)) return(NULL)
    b <- b[-1, ]
    b[grepl(pattern, b$name), ][1, ]
  }
  cols <- c("Ir", "D1mr", "D1mw")
  ev <- function(row) if (is.null(row) || !is.data.frame(row) || nrow(row) == 0) c(NA, NA, NA) else unlist(row[1, cols])
  # A function's own line in the listing carries its inclusive cost over all of its calls.
  inclusive <- function(tree, pattern) {
    b <- tree_block(tree, pattern)
    if (is.null(b)) NULL else b[1, ]
  }
  parse_bare <- ev(inclusive(tree_bare, ":gumbo_parse_with_options \\["))
  destroy_bare <- ev(inclusive(tree_bare, ":gumbo_destroy_output \\["))
  parse_mox <- ev(callee(tree_mox, "parse_driver.cpp:mox_gumbo_run\\(", "parse_guarded"))
  freeze_mox <- ev(callee(tree_mox, "parse_driver.cpp:mox_gumbo_run\\(", "mox_freeze"))
  sweep_mox <- ev(callee(tree_mox, "parse_driver.cpp:mox_gumbo_run\\(", "mox_ledger_free_all"))
  # The heap blocks the sweep releases: the chunks and the large blocks.
  sweep_frees <- callee(tree_mox, "parse_driver.cpp:mox_ledger_free_all", "malloc.c:free ")
  sweep_calls <- if (is.null(sweep_frees) || !is.data.frame(sweep_frees) || nrow(sweep_frees) == 0 ||
                     is.na(sweep_frees$name)) NA else calls_of(sweep_frees$name)
  destroy_doc <- ev(inclusive(tree_mox, "frozen_doc.cpp:mox_doc_free\\("))
  total_mox <- ev(inclusive(tree_mox, "parse_driver.cpp:mox_gumbo_parse\\(")) + destroy_doc +
    ev(inclusive(tree_mox, "frozen_doc.cpp:mox_doc_new\\("))
  total_bare <- parse_bare + destroy_bare
  ledger_fns <- "(mox_ledger_alloc|mox_ledger_free|parser_alloc|parser_free|pooled_block|large_block|ledger_new_chunk|watch_rarely|remember_early_block)\\("
  ledger_self <- sum(self_mox$Ir[grepl(ledger_fns, self_mox$name) & !grepl("free_all", self_mox$name)])
  own <- mox_mem[mox_mem$group == "cppreference", ]
  pct <- function(x, of) paste0(fmt(100 * x / of, 1), "%")
  mi <- function(x) fmt(x / 1e6, 1)
  parts <- data.frame(
    part = c("parse (Gumbo, its own malloc/free)", "parse with every block in the ledger",
             "freeze (two walks over the parser's tree)", "gumbo_destroy_output (node-by-node walk)",
             paste0("ledger sweep (", format(sweep_calls, big.mark = ","), " calls of free: chunks and large blocks)"),
             "free the frozen document", "**total**"),
    bare_ir = c(mi(parse_bare[1]), "", "", mi(destroy_bare[1]), "", "", mi(total_bare[1])),
    bare_d1 = c(mi(parse_bare[2] + parse_bare[3]), "", "", mi(destroy_bare[2] + destroy_bare[3]), "", "",
                mi(total_bare[2] + total_bare[3])),
    mox_ir = c("", mi(parse_mox[1]), mi(freeze_mox[1]), "", mi(sweep_mox[1]), mi(destroy_doc[1]), mi(total_mox[1])),
    mox_d1 = c("", mi(parse_mox[2] + parse_mox[3]), mi(freeze_mox[2] + freeze_mox[3]), "",
               mi(sweep_mox[2] + sweep_mox[3]), mi(destroy_doc[2] + destroy_doc[3]), mi(total_mox[2] + total_mox[3])),
    check.names = FALSE
  )
  names(parts) <- c("part", "bare: Ir (M)", "bare: D1 misses (M)", "moxdom: Ir (M)", "moxdom: D1 misses (M)")
  top <- self_mox[!grepl("PROGRAM TOTALS", self_mox$name), ]
  top <- top[order(-top$Ir), ][1:15, ]
  top_mox <- data.frame(
    fn = short_name(top$name), Ir = mi(top$Ir), share = pct(top$Ir, self_mox$Ir[1]),
    d1 = fmt((top$D1mr + top$D1mw) / 1e3, 0), check.names = FALSE
  )
  names(top_mox) <- c("function (self cost)", "Ir (M)", "share of run", "D1 misses (k)")
  ratio_ir <- total_mox[1] / total_bare[1]
  ratio_d1 <- (total_mox[2] + total_mox[3]) / (total_bare[2] + total_bare[3])
  c(
    paste0("One pass over the cppreference sample (", own$files, " pages, ", fmt(own$bytes / MB, 2),
           " MB) in the native harness, under `valgrind --tool=callgrind --cache-sim=yes`, once for bare Gumbo ",
           "and once for moxdom. Ir counts instructions; D1 misses are first-level data-cache misses (reads ",
           "and writes) in valgrind's model of the cache. Reading the files is left out of the totals."),
    "",
    md_table(parts),
    "",
    paste0("moxdom executes ", fmt(ratio_ir, 3), " times the instructions of the bare parse+destroy and has ",
           fmt(ratio_d1, 2), " times its first-level data-cache misses. Where the difference comes from:"),
    "",
    paste0("- **The ledger inside the parse**: ", mi(abs(parse_mox[1] - parse_bare[1])), " M ",
           if (parse_mox[1] < parse_bare[1]) "fewer" else "more", " instructions than ",
           "the parse with Gumbo's own allocator. The ledger's functions cost ",
           mi(ledger_self), " M themselves: every parser block gets a 16-byte header, small ones come from a ",
           "chunk or a free list, node records are zeroed, and the watch reads the depth of the parser's stack."),
    paste0("- **Freezing**: ", mi(freeze_mox[1]), " M instructions (", pct(freeze_mox[1], total_mox[1]),
           " of moxdom's total) but ", mi(freeze_mox[2] + freeze_mox[3]), " M data-cache misses (",
           pct(freeze_mox[2] + freeze_mox[3], total_mox[2] + total_mox[3]), " of moxdom's): its counting walk and ",
           "its writing walk each read every node, attribute and string of the parser's tree, which lies ",
           "scattered over the heap."),
    paste0("- **The sweep**: ", mi(sweep_mox[1]), " M instructions and ", mi(sweep_mox[2] + sweep_mox[3]),
           " M misses, against ", mi(destroy_bare[1]), " M and ", mi(destroy_bare[2] + destroy_bare[3]),
           " M for `gumbo_destroy_output`: the sweep releases chunks and large blocks (",
           format(sweep_calls, big.mark = ","), " calls of `free` for ", own$files, " pages), not the parser's ",
           "blocks one by one."),
    "",
    "Top functions of the moxdom run by instruction count:",
    "",
    md_table(top_mox)
  )
}, error = function(e) paste0("The callgrind listings could not be read (", conditionMessage(e),
                             "); the raw files are bench/out/cg.*.txt."))

# ---- pathological inputs and selections: tables printed by native/'s own targets ----
native_table <- function(name, target) {
  if (file.exists(path(paste0(name, ".md")))) {
    readLines(path(paste0(name, ".md")))
  } else if (file.exists(path(paste0(name, ".failed")))) {
    c(paste0("Not available in this run: ", readLines(path(paste0(name, ".failed")))[1], "."))
  } else {
    paste0("Not available in this run: native/Makefile had no `", target, "` target.")
  }
}
pathological <- native_table("pathological", "bench-pathological")
pathological_select <- native_table("pathological-select", "bench-select")

# ---- the page ----
commands <- readLines(path("commands.txt"))
overall_ratio_bare <- speed("bare", "overall") / speed("moxdom", "overall")
paired_r <- median(pass_seconds("moxdom", "overall") / pass_seconds("bare", "overall"))
paired_in_r <- median(pass_seconds("moxdom", "overall") / pass_seconds("bare_r", "overall"))
xml2_free_share <- local({
  f <- xml2_free[xml2_free$group %in% corpus_groups, ]
  median(tapply(f$secs, f$rep, sum)) / median(pass_seconds("xml2", "overall"))
})
verdict <- if (overall_ratio_bare > 1.02) {
  paste0("moxdom's parse-plus-freeze is **slower** than the bare parser's parse+destroy on this corpus (the bare ",
         "parser runs at ", fmt(overall_ratio_bare, 2), " times moxdom's speed; the median over repeats of ",
         "moxdom's time over the bare parser's time in the same repeat is ", fmt(paired_r, 2), "; against the bare ",
         "parser timed in the same R process, turn about with moxdom, it is ", fmt(paired_in_r, 2), "). ",
         "Without R, in one process, moxdom's core takes ", fmt(paired("mox"), 2), " times the bare parser's time ",
         "(below). The profile at the end shows where the difference goes.")
} else if (overall_ratio_bare < 0.98) {
  paste0("moxdom's parse-plus-freeze is faster than the bare parser's parse+destroy on this corpus (",
         fmt(1 / overall_ratio_bare, 2), " times its speed).")
} else {
  "moxdom's parse-plus-freeze and the bare parser's parse+destroy run at the same speed on this corpus (within 2%)."
}

page <- c(
  "# moxdom benchmark results",
  "",
  "Generated by `bash bench/run.sh` (bench/report.R writes this file; edits here are overwritten).",
  "",
  "## Machine and versions",
  "",
  paste0("- Date: ", meta[["date"]]),
  paste0("- Code measured: ", meta[["source"]]),
  paste0("- Machine: ", meta[["nproc"]], " cores, ", meta[["cpu"]], ", ", meta[["memory"]], " memory, Linux ",
         meta[["kernel"]], "; load average at the end of the run ", meta[["load"]]),
  paste0("- ", meta[["r"]]),
  paste0("- Gumbo ", meta[["gumbo"]]),
  paste0("- xml2 ", meta[["xml2"]]),
  paste0("- Compilers: ", meta[["compilers"]], "; flags as R's (`", meta[["cflags"]], "`)"),
  paste0("- Repeats: ", meta[["repeats"]], " timed passes per figure, median reported; a group under ",
         fmt(as.numeric(meta[["min_bytes"]]) / MB, 0), " MB is parsed several times per pass and the time divided back"),
  paste0("- Whole run: ", meta[["seconds"]], " s"),
  "",
  "MB is 10^6 bytes. Ratios compare figures measured in this one run; the absolute speeds vary with the",
  "machine and its load.",
  "",
  "## Commands",
  "",
  "```",
  paste0("bash bench/run.sh ", meta[["args"]]),
  "# which ran:",
  commands,
  "```",
  "",
  "## Throughput",
  "",
  paste0("Speed over the corpus (bench/README.md describes it). moxdom: `.Call(C_mox_parse)` on a preloaded ",
         "raw vector with mox_parse()'s default limits, then `C_mox_doc_release`; bare Gumbo: ",
         "`gumbo_parse_with_options(&kGumboDefaultOptions, ...)` then `gumbo_destroy_output`, from the C program ",
         "bench/bare_gumbo.c, and the same two calls from bench/bare_gumbo.c built as a shared object and called ",
         "once per page inside the R process that times moxdom; xml2: `xml2::read_html(raw, encoding = \"UTF-8\")` ",
         "on the same raw vectors. xml2 frees its trees at a later garbage collection, outside the timed pass, so ",
         "its figure is parse time only; that collection took ", fmt(100 * xml2_free_share, 0), "% of xml2's parse ",
         "time more than an empty one. A ratio above 1 means faster than moxdom."),
  "",
  md_table(throughput),
  "",
  paste0("Spread of the overall pass time over the repeats (slowest / fastest - 1): moxdom ",
         fmt(spread("moxdom", "overall"), 0), "%, bare Gumbo ", fmt(spread("bare", "overall"), 0),
         "%, bare Gumbo in R ", fmt(spread("bare_r", "overall"), 0), "%, xml2 ",
         fmt(spread("xml2", "overall"), 0), "%."),
  "",
  verdict,
  "",
  "### moxdom's core without R",
  "",
  paste0("The same corpus through bench/mox_native.cpp, which compiles the package's src/doc with R's flags. ",
         "The three modes take turns pass by pass within one process, so their ratios are the least disturbed ",
         "by other load on the machine."),
  "",
  md_table(native_rows),
  "",
  paste0("moxdom from R took ", fmt(mox_r_vs_native, 2), " times the native harness's time for the same ",
         "parse-plus-freeze, and the bare parser inside R took ", fmt(bare_r_vs_c, 2), " times the C program's ",
         "time (medians of runs made at different moments, so these two ratios carry the machine's drift). ",
         "What R adds to moxdom beyond what it adds to the bare parser is a handle, a finalizer and three ",
         "`.Call`s per page."),
  "",
  "## Memory",
  "",
  paste0("From `C_mox_doc_meta` after one parse of each page: `parse_peak_bytes` (the ledger's peak, which ",
         "counts a 16-byte header per parser block and the frozen tables while they are written) and ",
         "`frozen_bytes` (the frozen document), summed over the pages and divided by their input bytes; ",
         "\"worst page\" is the highest single-page figure. The bare parser's peak counts the bytes it asks ",
         "for, without headers (a counting allocator in bench/bare_gumbo.c)."),
  "",
  md_table(memory),
  "",
  held_memory_note(),
  "",
  "## Growth with input size",
  "",
  paste0("One page (", scale_page, ") concatenated 1, 2, 4 and 8 times; a time ratio equal to the number of ",
         "copies means linear growth."),
  "",
  md_table(scaling),
  "",
  "## Pathological inputs",
  "",
  "From `make -C native bench-pathological`:",
  "",
  pathological,
  "",
  "## Pathological selections",
  "",
  paste0("From `make -C native bench-select`: each case at n, 2n and 4n with its work limit scaled alike ",
         "(best of three runs). A ratio near 2 per doubling is linear; cases that end at the work limit ",
         "stop after work proportional to n."),
  "",
  pathological_select,
  "",
  "## Where the time goes",
  "",
  profile_lines,
  ""
)
writeLines(page, results)
