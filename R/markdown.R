# HTML to Markdown. The native converter writes the Markdown; this layer decides the
# destination of every link and image beforehand (resolved against the base URL, rewritten by
# the caller's function, unsafe schemes dropped) and hands the ones that change to the
# converter as overrides, node id by node id. An empty override removes the destination: the
# converter then writes a link's text and an image's alt text alone.

# How tables are written, in the order of the converter's codes (MD_TABLES_*); the default of
# mox_markdown()'s `tables` spells them out for its documentation.
markdown_table_modes <- c("pipe", "html", "blocks")

# Convert nodes to Markdown: one string per node of `x` (a document stands for its root).
# `main` and `exclude` narrow what is written; main-content roots stand a blank line apart.
# Decorative images (no alt text) are left out of main content unless asked for.
mox_markdown <- function(x, base_url = NULL, unsafe_urls = c("drop", "keep"), url_rewrite = NULL,
                         tables = c("pipe", "html", "blocks"), main = FALSE, exclude = NULL,
                         drop_decorative_images = main) {
  call <- sys.call()
  target <- node_target(x, call = call)
  scope <- output_scope(target, main, exclude, call)
  tables <- choice_value(tables, markdown_table_modes, "tables", call)
  drop_decorative_images <- flag_value(drop_decorative_images, "drop_decorative_images", call)
  options <- c(match(tables, markdown_table_modes) - 1L, as.integer(drop_decorative_images))
  base_url <- markdown_base_url_value(base_url, call)
  if (identical(unsafe_urls, c("drop", "keep"))) unsafe_urls <- "drop"
  if (!is.character(unsafe_urls) || length(unsafe_urls) != 1L || !unsafe_urls %in% c("drop", "keep")) {
    mox_bad_argument("unsafe_urls", "\"drop\" or \"keep\"", call = call)
  }
  if (!is.null(url_rewrite) && !is.function(url_rewrite)) {
    mox_bad_argument("url_rewrite", "NULL or a function taking and returning a character vector", call = call)
  }
  overrides <- url_overrides(target, base_url, unsafe_urls == "drop", url_rewrite, call)
  stop_for_markdown_status(.Call(C_mox_markdown, target$doc, target$ids, overrides$ids, overrides$urls,
                                 options, scope$main, scope$exclude), call)
}

# The `base_url` argument cleaned: NULL, or one absolute URL with a scheme.
markdown_base_url_value <- function(base_url, call) {
  if (is.null(base_url)) return(NULL)
  if (!is.character(base_url) || length(base_url) != 1L || is.na(base_url) || is.na(url_scheme(clean_url(base_url)))) {
    mox_bad_argument("base_url", "one absolute URL with a scheme, such as \"https://example.org/docs/\"", call = call)
  }
  clean_url(base_url)
}

# The converter's answer as mox_markdown()'s result: the strings, or the error for the status
# in their place (memory ran out, or a result would not fit in one R string).
stop_for_markdown_status <- function(answer, call) {
  native_answer(answer, call, what = "Markdown conversion failed: ",
                refused = "the node ids or URL overrides were refused by the converter")
}

# The links and images the converter finds inside the target nodes, with the destination each
# should have when it differs from the attribute: list(ids, urls) with ascending ids, as the
# converter takes them. The converter lists them, so no vector here is longer than the links.
url_overrides <- function(target, base_url, drop_unsafe, url_rewrite, call) {
  found <- native_answer(.Call(C_mox_markdown_links, target$doc, target$ids), call)
  base <- markdown_base_url(target$doc, base_url, found$base)
  given <- found$urls
  if (length(given) == 0L) return(list(ids = integer(), urls = character()))

  urls <- given
  if (!is.null(base) || !is.null(url_rewrite)) {
    urls <- clean_url(urls)
    if (!is.null(base)) {
      # What does not resolve (a relative link against an opaque base) stays as written; a
      # user name and password in the base never reach the written links.
      resolved <- url_resolve(base, urls, drop_base_credentials = TRUE)
      urls[!is.na(resolved)] <- resolved[!is.na(resolved)]
    }
    if (!is.null(url_rewrite)) urls <- rewrite_urls(urls, url_rewrite, call)
  }
  # The converter cleans what it writes; here only the scheme needs the cleaned form.
  if (drop_unsafe) urls[is_unsafe_url(urls, found$image)] <- ""
  changed <- urls != given
  list(ids = found$ids[changed], urls = urls[changed])
}
