# Times moxdom's parse-plus-freeze and xml2::read_html over the corpus, from R, and collects
# moxdom's memory figures.
#
#   Rscript bench/bench.R MANIFEST REPEATS MIN_BYTES LIBRARY OUTPUT FIRST_REPEAT [BARE_SO]
#
# MANIFEST, REPEATS and MIN_BYTES mean what they mean to bare_gumbo.c, and the pass rule is the
# same: a group smaller than MIN_BYTES is parsed several times per timed pass and the time
# divided back to one pass. LIBRARY is where the package under test was installed. Repeats are
# numbered from FIRST_REPEAT, so that runs of one repeat each can be interleaved with the other
# programs. BARE_SO, when given, is bare_gumbo.c built for R: the bare parser is then also timed
# in this process, turn about with moxdom, as tool "bare_r". OUTPUT gets tab-separated lines:
#   time  tool  group  repeat  seconds_per_pass  bytes  files
#   mem   group  parse_peak_sum  frozen_sum  bytes  files  worst_peak_ratio  worst_frozen_ratio  nodes
#   free  xml2  group  repeat  seconds: a garbage collection after xml2's pass (which frees its
#         trees) less an empty one right after

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% c(6L, 7L)) stop("usage: Rscript bench.R MANIFEST REPEATS MIN_BYTES LIBRARY OUTPUT FIRST_REPEAT [BARE_SO]")
manifest_path <- args[1]
repeats <- as.integer(args[2])
min_bytes <- as.numeric(args[3])
lib <- args[4]
output <- args[5]
first_repeat <- as.integer(args[6])
bare_so <- if (length(args) == 7L) args[7] else NULL

suppressPackageStartupMessages({
  library(moxdom, lib.loc = lib)
  library(xml2)
})

manifest <- read.delim(manifest_path, header = FALSE, col.names = c("group", "path"),
                       stringsAsFactors = FALSE, quote = "")
pages <- lapply(manifest$path, function(p) readBin(p, "raw", n = file.info(p)$size))
groups <- unique(manifest$group)
members <- lapply(groups, function(g) which(manifest$group == g))
names(members) <- groups
group_bytes <- vapply(members, function(i) sum(lengths(pages[i])), numeric(1))

# The limits mox_parse() uses when the caller gives none.
limits <- c(256 * 1024^2, 4 * 1024^3, 512, 1000, Inf)
no_fragment <- c(-1L, 0L)

parse_mox <- function(bytes) {
  handle <- .Call(moxdom:::C_mox_doc_new)
  status <- .Call(moxdom:::C_mox_parse, handle, bytes, limits, FALSE, no_fragment, 0)
  if (status[1L] != 0) stop("moxdom failed on a corpus page: status ", status[1L])
  .Call(moxdom:::C_mox_doc_release, handle)
}

# xml2's tree is freed later by its finalizer at a garbage collection; the collection before
# each timed pass keeps that work out of the timing, so xml2's figure is parse time only.
parse_xml2 <- function(bytes) {
  doc <- read_html(bytes, encoding = "UTF-8")
  invisible(doc)
}

if (!is.null(bare_so)) {
  bare_routine <- getNativeSymbolInfo("bare_gumbo_parse", dyn.load(bare_so))$address
  parse_bare <- function(bytes) invisible(.Call(bare_routine, bytes))
}

inner_passes <- function(bytes) if (bytes < min_bytes && bytes > 0) ceiling(min_bytes / bytes) else 1

time_pass <- function(fn, idx, inner) {
  invisible(gc(verbose = FALSE))
  t0 <- Sys.time()
  for (k in seq_len(inner)) for (i in idx) fn(pages[[i]])
  as.numeric(Sys.time() - t0, units = "secs") / inner
}

out <- file(output, "w")
emit <- function(...) writeLines(paste(..., sep = "\t"), out)

# Memory, from one untimed parse per page; it also warms caches and heap for the timed passes.
for (g in groups) {
  peak <- frozen <- nodes <- 0
  worst_peak <- worst_frozen <- 0
  for (i in members[[g]]) {
    handle <- .Call(moxdom:::C_mox_doc_new)
    status <- .Call(moxdom:::C_mox_parse, handle, pages[[i]], limits, FALSE, no_fragment, 0)
    if (status[1L] != 0) stop("moxdom failed on ", manifest$path[i], ": status ", status[1L])
    meta <- .Call(moxdom:::C_mox_doc_meta, handle)
    .Call(moxdom:::C_mox_doc_release, handle)
    size <- length(pages[[i]])
    peak <- peak + meta$parse_peak_bytes
    frozen <- frozen + meta$frozen_bytes
    nodes <- nodes + meta$n_nodes
    worst_peak <- max(worst_peak, meta$parse_peak_bytes / size)
    worst_frozen <- max(worst_frozen, meta$frozen_bytes / size)
  }
  emit("mem", g, format(peak, scientific = FALSE), format(frozen, scientific = FALSE),
       format(group_bytes[[g]], scientific = FALSE), length(members[[g]]),
       sprintf("%.4f", worst_peak), sprintf("%.4f", worst_frozen), format(nodes, scientific = FALSE))
  for (i in members[[g]]) parse_xml2(pages[[i]])
  if (!is.null(bare_so)) for (i in members[[g]]) parse_bare(pages[[i]])
}

tools <- list(moxdom = parse_mox, xml2 = parse_xml2)
if (!is.null(bare_so)) tools$bare_r <- parse_bare
gc_seconds <- function() {
  t0 <- Sys.time()
  invisible(gc(verbose = FALSE))
  as.numeric(Sys.time() - t0, units = "secs")
}
for (r in first_repeat - 1L + seq_len(repeats)) {
  # Alternating which tool goes first spreads slow drift of the machine over both.
  order <- if (r %% 2L == 1L) names(tools) else rev(names(tools))
  for (g in groups) {
    inner <- inner_passes(group_bytes[[g]])
    for (tool in order) {
      secs <- time_pass(tools[[tool]], members[[g]], inner)
      emit("time", tool, g, r, sprintf("%.9f", secs), format(group_bytes[[g]], scientific = FALSE),
           length(members[[g]]))
      if (tool == "xml2") {
        freeing <- gc_seconds()
        emit("free", "xml2", g, r, sprintf("%.9f", (freeing - gc_seconds()) / inner))
      }
    }
  }
  flush(out)
}
close(out)
