# HTML to Markdown. The native converter writes the Markdown; this layer decides the
# destination of every link and image beforehand (resolved against the base URL, rewritten by
# the caller's function, unsafe schemes dropped) and hands the ones that change to the
# converter as overrides, node id by node id. An empty override removes the destination: the
# converter then writes a link's text and an image's alt text alone.

html_namespace <- "http://www.w3.org/1999/xhtml"

# Convert nodes to Markdown: one string per node of `x` (a document stands for its root).
mox_markdown <- function(x, base_url = NULL, unsafe_urls = c("drop", "keep"), url_rewrite = NULL) {
  call <- sys.call()
  target <- node_target(x, call = call)
  if (!is.null(base_url)) {
    if (!is.character(base_url) || length(base_url) != 1L || is.na(base_url) ||
        is.na(url_scheme(clean_url(base_url)))) {
      mox_bad_argument("base_url", "one absolute URL with a scheme, such as \"https://example.org/docs/\"", call = call)
    }
    base_url <- clean_url(base_url)
  }
  if (identical(unsafe_urls, c("drop", "keep"))) unsafe_urls <- "drop"
  if (!is.character(unsafe_urls) || length(unsafe_urls) != 1L || !unsafe_urls %in% c("drop", "keep")) {
    mox_bad_argument("unsafe_urls", "\"drop\" or \"keep\"", call = call)
  }
  if (!is.null(url_rewrite) && !is.function(url_rewrite)) {
    mox_bad_argument("url_rewrite", "NULL or a function taking and returning a character vector", call = call)
  }
  overrides <- url_overrides(target, base_url, unsafe_urls == "drop", url_rewrite, call)
  out <- .Call(C_mox_markdown, target$doc, target$ids, overrides$ids, overrides$urls)
  if (is.null(out)) mox_abort("the node ids or URL overrides were refused by the converter", "moxdom_internal", call = call)
  if (inherits(out, "moxdom_status")) stop_for_markdown_status(out, call)
  out
}

# The converter answers with a status instead of strings when memory ran out (2) or a result
# would not fit in one R string (9).
stop_for_markdown_status <- function(status, call) {
  if (as.integer(status[1L]) == 2L) {
    mox_abort("Markdown conversion failed: memory ran out", "moxdom_limit",
              status = status, code = 2L, value = status[2L], call = call)
  }
  stop_for_status(status, what = "Markdown conversion failed: ", call = call)
}

# The links (`a href`) and images (`img src`) of HTML elements inside the target nodes, with
# the destination each should have when it differs from the attribute: list(ids, urls) with
# ascending ids, as the converter takes them. Small documents are converted by the thousand, so
# this keeps to a few vectorised steps.
url_overrides <- function(target, base_url, drop_unsafe, url_rewrite, call) {
  doc <- target$doc
  all_ids <- seq_len(.Call(C_mox_doc_meta, doc)$n_nodes) - 1L
  # Looking for the attributes first keeps the per-node strings made to the few nodes that
  # carry them.
  hrefs <- .Call(C_mox_node_attr, doc, all_ids, "href", NA_character_)
  srcs <- .Call(C_mox_node_attr, doc, all_ids, "src", NA_character_)
  candidates <- all_ids[!is.na(hrefs) | !is.na(srcs)]
  candidates <- candidates[.Call(C_mox_node_namespace, doc, candidates) %in% html_namespace]
  kinds <- .Call(C_mox_node_name, doc, candidates)

  # Without base_url, a page read from the web resolves against the URL it came from; local
  # files and text keep their relative links, so a converted folder still links within itself.
  base <- base_url
  if (is.null(base) && grepl("^https?://", doc_url(doc), ignore.case = TRUE)) base <- doc_url(doc)
  base_hrefs <- hrefs[candidates[kinds == "base"] + 1L]
  if (any(!is.na(base_hrefs))) {
    # The first base element with an href decides, itself resolved against the document's URL.
    href <- clean_url(base_hrefs[!is.na(base_hrefs)][1L])
    if (!is.na(url_scheme(href))) base <- href else if (!is.null(base)) base <- url_resolve(base, href)
  }

  is_link <- kinds == "a"
  ids <- candidates[is_link | kinds == "img"]
  given <- ifelse(is_link, hrefs[candidates + 1L], srcs[candidates + 1L])[is_link | kinds == "img"]
  keep <- !is.na(given) & inside_targets(doc, ids, target$ids)
  ids <- ids[keep]
  given <- given[keep]
  if (length(ids) == 0L) return(list(ids = integer(), urls = character()))

  urls <- given
  if (!is.null(base) || !is.null(url_rewrite)) {
    urls <- clean_url(urls)
    if (!is.null(base)) urls <- url_resolve(base, urls)
    if (!is.null(url_rewrite)) urls <- rewrite_urls(urls, url_rewrite, call)
  }
  # The converter cleans what it writes; here only the scheme needs the cleaned form.
  if (drop_unsafe) urls[tolower(url_scheme(clean_scheme_part(urls))) %in% c("javascript", "vbscript")] <- ""
  changed <- urls != given
  list(ids = ids[changed], urls = urls[changed])
}

# Whether each id lies inside (or is) one of the target nodes, by climbing parent links.
inside_targets <- function(doc, ids, targets) {
  targets <- targets[!is.na(targets)]
  if (0L %in% targets) return(rep(TRUE, length(ids)))
  inside <- ids %in% targets
  current <- ids
  climbing <- which(!inside)
  while (length(climbing) > 0L) {
    current[climbing] <- .Call(C_mox_node_parent, doc, current[climbing])
    reached <- climbing[current[climbing] %in% targets]
    inside[reached] <- TRUE
    climbing <- climbing[!is.na(current[climbing]) & current[climbing] > 0L & !inside[climbing]]
  }
  inside
}

rewrite_urls <- function(urls, url_rewrite, call) {
  rewritten <- url_rewrite(urls)
  if (!is.character(rewritten) || length(rewritten) != length(urls)) {
    mox_bad_argument("url_rewrite", paste0(
      "a function returning a character vector as long as its argument (it was given ",
      length(urls), " URL", if (length(urls) != 1L) "s", ")"
    ), call = call)
  }
  ifelse(is.na(rewritten), urls, clean_url(rewritten))
}

# A URL as a browser reads it from an attribute: leading and trailing C0 controls and spaces
# removed, and every tab, LF and CR removed.
clean_url <- function(url) {
  url <- sub("[\001-\040]+$", "", clean_url_start(url), useBytes = TRUE)
  Encoding(url) <- "UTF-8"
  url
}

# The same without touching the end, which a scheme test never reaches.
clean_url_start <- function(url) {
  url <- gsub("[\t\n\r]", "", enc2utf8(url), useBytes = TRUE)
  url <- sub("^[\001-\040]+", "", url, useBytes = TRUE)
  Encoding(url) <- "UTF-8"
  url
}

# What stands before the first ":" of each URL, cleaned, followed by the ":": all a scheme test
# needs, without cleaning long URLs whole. A URL without ":" has no scheme and stays as it is.
clean_scheme_part <- function(url) {
  colon <- regexpr(":", url, fixed = TRUE)
  with_colon <- colon > 0L
  url[with_colon] <- paste0(clean_url_start(substr(url[with_colon], 1L, colon[with_colon] - 1L)), ":")
  url
}

# The scheme of each URL as written (case kept), or NA when it has none.
url_scheme <- function(url) {
  scheme <- rep(NA_character_, length(url))
  has <- grepl("^[A-Za-z][A-Za-z0-9+.-]*:", url)
  scheme[has] <- sub(":.*$", "", url[has])
  scheme
}

