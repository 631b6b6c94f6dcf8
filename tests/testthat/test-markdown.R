url_resolve <- get("url_resolve", envir = asNamespace("moxdom"))
url_overrides <- get("url_overrides", envir = asNamespace("moxdom"))
new_nodes <- get("new_nodes", envir = asNamespace("moxdom"))

# The overrides mox_markdown() hands to the converter for a document, as a named vector
# url by the element's name and position: what would be written for each link and image that
# changes.
overrides_for <- function(html, base_url = NULL, drop_unsafe = TRUE, rewrite = NULL, ids = 0L) {
  doc <- mox_parse(html)
  o <- url_overrides(list(doc = doc, ids = ids), base_url, drop_unsafe, rewrite, NULL)
  stats::setNames(o$urls, mox("C_mox_node_name", doc, o$ids))
}

test_that("references resolve against a base URL as RFC 3986 section 5.4 lists, where browsers agree", {
  cases <- c(
    "g:h" = "g:h", "g" = "http://a/b/c/g", "./g" = "http://a/b/c/g", "g/" = "http://a/b/c/g/",
    "/g" = "http://a/g", "//g" = "http://g/", "?y" = "http://a/b/c/d;p?y", "g?y" = "http://a/b/c/g?y",
    "#s" = "http://a/b/c/d;p?q#s", "g#s" = "http://a/b/c/g#s", "g?y#s" = "http://a/b/c/g?y#s",
    ";x" = "http://a/b/c/;x", "g;x" = "http://a/b/c/g;x", "g;x?y#s" = "http://a/b/c/g;x?y#s",
    "." = "http://a/b/c/", "./" = "http://a/b/c/", ".." = "http://a/b/", "../" = "http://a/b/",
    "../g" = "http://a/b/g", "../.." = "http://a/", "../../" = "http://a/", "../../g" = "http://a/g",
    # abnormal examples
    "../../../g" = "http://a/g", "../../../../g" = "http://a/g", "/./g" = "http://a/g",
    "/../g" = "http://a/g", "g." = "http://a/b/c/g.", ".g" = "http://a/b/c/.g", "g.." = "http://a/b/c/g..",
    "..g" = "http://a/b/c/..g", "./../g" = "http://a/b/g", "./g/." = "http://a/b/c/g/",
    "g/./h" = "http://a/b/c/g/h", "g/../h" = "http://a/b/c/h", "g;x=1/./y" = "http://a/b/c/g;x=1/y",
    "g;x=1/../y" = "http://a/b/c/y", "g?y/./x" = "http://a/b/c/g?y/./x", "g?y/../x" = "http://a/b/c/g?y/../x",
    "g#s/./x" = "http://a/b/c/g#s/./x", "g#s/../x" = "http://a/b/c/g#s/../x"
  )
  expect_identical(url_resolve("http://a/b/c/d;p?q", names(cases)), unname(cases))
  expect_identical(url_resolve("http://a/b/c/d;p?q", ""), "http://a/b/c/d;p?q")
  # A base with an authority and no path has the path "/"; an empty query or fragment is kept
  # apart from none.
  expect_identical(
    url_resolve("https://example.org", c("a", "?x", "", "?", "#", "b/../../c")),
    c("https://example.org/a", "https://example.org/?x", "https://example.org/", "https://example.org/?",
      "https://example.org/#", "https://example.org/c")
  )
  expect_identical(url_resolve("file:///srv/www/", c("caf\u00e9.html", "1a:b")),
                   c("file:///srv/www/caf\u00e9.html", "file:///srv/www/1a:b"))
  expect_identical(url_resolve("http://a/", character()), character())
})

test_that("references resolve as browsers do where they differ from RFC 3986", {
  # base, reference, what a browser's URL parser makes of it (NA: it fails). Most come from the
  # WHATWG URL standard's public test data.
  cases <- matrix(ncol = 3L, byrow = TRUE, c(
    # A special scheme equal to the base's is relative; another special scheme takes a host.
    "http://a/b/c/d;p?q", "http:g", "http://a/b/c/g",
    "http://a/b/c/d;p?q", "https:x", "https://x/",
    "http://example.org/foo/bar", "http:/example.com/", "http://example.org/example.com/",
    "http://example.org/foo/bar", "ftp:/example.com/", "ftp://example.com/",
    "http://example.org/foo/bar", "ws:/example.com/", "ws://example.com/",
    "http://example.org/foo/bar", "file:/example.com/", "file:///example.com/",
    "http://example.org/foo/bar", "madeupscheme:/example.com/", "madeupscheme:/example.com/",
    "http://example.org/foo/bar", "madeupscheme:example.com/", "madeupscheme:example.com/",
    "http://example.org/foo/bar", "\t   :foo.com   \n", "http://example.org/foo/:foo.com",
    "http://example.org/foo/bar", "http://example\t.\norg", "http://example.org/",
    # "%2e" is a dot in dot segments, and only a whole "." or ".." segment is one.
    "http://a/b/c/d;p?q", "%2e%2e/x", "http://a/b/x",
    "http://a/b/c/d;p?q", ".%2E/x", "http://a/b/x",
    "about:blank", "http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", "http://example.com/%2e.bar",
    "about:blank", "http://example.com/foo/%2e", "http://example.com/foo/",
    "about:blank", "http://example.com/foo/%2e%2", "http://example.com/foo/%2e%2",
    "about:blank", "http://example.com/foo/..bar", "http://example.com/foo/..bar",
    "about:blank", "http://example.com////../..", "http://example.com//",
    "about:blank", "http://example.com/foo/bar//..", "http://example.com/foo/bar/",
    # Backslashes are slashes in special schemes only.
    "http://example.org/foo/bar", "\\\\server\\file", "http://server/file",
    "http://example.org/foo/bar", "/\\server/file", "http://server/file",
    "foo://h/a", "b\\c", "foo://h/b\\c",
    # Opaque bases resolve nothing but a fragment.
    "data:text/html,", "a/b", NA,
    "mailto:a@b", "x", NA,
    "mailto:a@b", "#f", "mailto:a@b#f",
    "about:blank", "mailto:/../", "mailto:/",
    # Hosts fold to lower case, numeric hosts are IPv4, default ports go, bad ones fail.
    "about:blank", "HTTP://EXAMPLE.COM/X", "http://example.com/X",
    "about:blank", "http://%41.com", "http://a.com/",
    "about:blank", "http://%zz%66%a.com", NA,
    "about:blank", "http://0Xc0.0250.01", "http://192.168.0.1/",
    "about:blank", "http://4294967295", "http://255.255.255.255/",
    "about:blank", "http://4294967296", NA,
    "about:blank", "http://256.256.256.256", NA,
    "about:blank", "http://[1:0::]", "http://[1::]/",
    "about:blank", "http://[0:0:0:0:0:0:13.1.68.3]", "http://[::d01:4403]/",
    "about:blank", "http://[1:0:0:2::3:0]", "http://[1::2:0:0:3:0]/",
    "about:blank", "http://[::1]:80/", "http://[::1]/",
    "about:blank", "http://[1::2::3]", NA,
    "about:blank", "http://[::1.2.3.]", NA,
    "about:blank", "http://[www.google.com]/", NA,
    "http://example.org/foo/bar", "http://f:00000000000000000000080/c", "http://f/c",
    "https://a:443/", "x", "https://a/x",
    "http://example.org/foo/bar", "http://f:999999/c", NA,
    "http://example.org/foo/bar", "http://f: /c", NA,
    "about:blank", "http://", NA,
    "about:blank", "http://user@/x", NA,
    "http://example.org/foo/bar", "https://:@test", "https://test/",
    "http://example.org/foo/bar", "https://test:@test", "https://test@test/",
    # File URLs: localhost is no host, a drive letter stays, a file base lends its host.
    "about:blank", "file://localhost/x", "file:///x",
    "http://www.example.com/test", "file:..", "file:///",
    "file:///C:/", "..", "file:///C:/",
    "file://lion/", "/..//localhost//pig", "file://lion//localhost//pig",
    # A path whose first segment is empty, without a host, is kept from reading as a host.
    "about:blank", "web+demo:/path/..//not-a-host/", "web+demo:/.//not-a-host/",
    "non-spec:/p", "..//path", "non-spec:/.//path",
    "non-spec:/..//p", "path", "non-spec:/.//path"
  ))
  got <- vapply(seq_len(nrow(cases)), function(i) url_resolve(cases[i, 1L], cases[i, 2L]), "")
  for (i in seq_len(nrow(cases))) expect_identical(got[[i]], cases[i, 3L], info = paste(cases[i, 1L], cases[i, 2L]))
  # Absolute references need no base; relative ones without a usable base do not resolve.
  expect_identical(url_resolve(NA, c("https://x.org/a/../b", "b", NA)), c("https://x.org/b", NA, NA))
  expect_identical(url_resolve("not a url", "https://x.org"), "https://x.org/")
})

test_that("one long path with many dot segments resolves in one pass", {
  # Removing dot segments once copied the rest of the path per segment: quadratic in its length.
  n <- 200000L
  href <- paste0("/", strrep("a/", n), strrep("../", n - 1L), "x.png")
  expect_identical(url_resolve("http://example.com/", href), "http://example.com/a/x.png")
  d <- mox_parse(paste0('<base href="http://example.com/"><a href="/', strrep("a/", n), 'x.png">L</a>'))
  expect_identical(mox_markdown(d), paste0("[L](http://example.com/", strrep("a/", n), "x.png)"))
})

test_that("link and image destinations resolve against base_url and the document's <base href>", {
  page <- '<a href="x.html">x</a><img src="../i.png"><a href="https://other.org/">abs</a><a>no href</a>'
  # Without a base nothing changes, so nothing is overridden.
  expect_identical(overrides_for(page), stats::setNames(character(), character()))
  expect_identical(
    overrides_for(page, base_url = "https://example.org/a/b/"),
    c(a = "https://example.org/a/b/x.html", img = "https://example.org/a/i.png")
  )
  # A relative <base href> is resolved against base_url; an absolute one wins over it; only the
  # first base element with an href counts.
  based <- function(href) paste0('<base target="_top"><base href="', href, '"><base href="/ignored/">', page)
  expect_identical(overrides_for(based("docs/"), base_url = "https://example.org/a/"),
                   c(a = "https://example.org/a/docs/x.html", img = "https://example.org/a/i.png"))
  expect_identical(overrides_for(based("https://cdn.example.net/v2/"), base_url = "https://example.org/"),
                   c(a = "https://cdn.example.net/v2/x.html", img = "https://cdn.example.net/i.png"))
  expect_identical(overrides_for(based("https://cdn.example.net/v2/")),
                   c(a = "https://cdn.example.net/v2/x.html", img = "https://cdn.example.net/i.png"))
  # A relative <base href> with no base_url leaves destinations as they are.
  expect_identical(overrides_for(based("docs/")), stats::setNames(character(), character()))
  # SVG links are not links of the converter, so they are never overridden.
  expect_length(overrides_for('<svg><a href="x">y</a></svg>', base_url = "https://e.org/"), 0L)
})

test_that("javascript: and vbscript: destinations are dropped however they are written", {
  # Each unsafe destination, and what "keep" writes for it: the converter writes destinations
  # cleaned as a browser reads them, so "keep" needs no override.
  unsafe <- c(
    "javascript:alert(1)" = "javascript:alert\\(1\\)", "JavaScript:alert(1)" = "JavaScript:alert\\(1\\)",
    " \t javascript:x" = "javascript:x", "java\tscr\nipt:x" = "javascript:x",
    "\fvbscript:msgbox\r\n" = "vbscript:msgbox", "VBScript\t:x " = "VBScript:x", "javascript:" = "javascript:"
  )
  for (href in names(unsafe)) {
    html <- paste0('<a href="', href, '">text</a>')
    expect_identical(overrides_for(html), c(a = ""), info = href)
    expect_length(overrides_for(html, drop_unsafe = FALSE), 0L)
    doc <- mox_parse(html)
    expect_identical(mox_markdown(doc), "text", info = href)
    expect_identical(mox_markdown(doc, unsafe_urls = "keep"), paste0("[text](", unsafe[[href]], ")"), info = href)
  }
  # The parser turns most C0 controls into U+FFFD; the cleaning itself removes them all.
  clean_url <- get("clean_url", envir = asNamespace("moxdom"))
  expect_identical(clean_url(c("\001\037 vbscript:x\177", "\u00a0javascript:x")), c("vbscript:x\177", "\u00a0javascript:x"))
  safe <- c("javascripts/app.js", "/javascript:x", "https://example.org/?u=javascript:x", "xjavascript:x",
            "java script:x", "javascript :x")
  for (href in safe) expect_length(overrides_for(paste0('<a href="', href, '">t</a>')), 0L)
  expect_identical(overrides_for('<img src="javascript:x">'), c(img = ""))
  # The converter writes a link without a destination as its text, an image as its alt text.
  expect_identical(mox_markdown(mox_parse('<p>a <a href="javascript:x"><em>b</em></a> <img src=" vbscript:y" alt="c"></p>')),
                   "a *b* c")
})

test_that("data: links and file: destinations count as unsafe; data: images do not", {
  page <- paste0('<a href="data:text/html;base64,PHNjcmlwdD4=">d</a><a href=" FILE:///etc/passwd">f</a>',
                 '<img src="data:image/png;base64,iVBORw0K" alt="i"><img src="file:///x.png" alt="j">',
                 '<a href="https://example.org/?u=data:x">ok</a>')
  expect_identical(overrides_for(page), c(a = "", a = "", img = ""))
  expect_length(overrides_for(page, drop_unsafe = FALSE), 0L)
  expect_identical(mox_markdown(mox_parse(page)),
                   "df![i](data:image/png;base64,iVBORw0K)j[ok](https://example.org/?u=data:x)")
})

test_that("a user name and password in the base URL never reach the written links", {
  page <- '<a href="rel/x">l</a><a href="">self</a><a href="https://bob:pw@other.org/">own</a>'
  expect_identical(
    overrides_for(page, base_url = "http://alice:s3cret@example.org/page/x"),
    c(a = "http://example.org/page/rel/x", a = "http://example.org/page/x")
  )
  # Nor through a <base href> that carries them, absolute or relative to base_url.
  based <- paste0('<base href="https://carol:pw@cdn.example.net/v2/">', page)
  expect_identical(overrides_for(based)[1:2],
                   c(a = "https://cdn.example.net/v2/rel/x", a = "https://cdn.example.net/v2/"))
  based <- paste0('<base href="docs/">', page)
  expect_identical(overrides_for(based, base_url = "http://alice:s3cret@example.org/")[1:2],
                   c(a = "http://example.org/docs/rel/x", a = "http://example.org/docs/"))
  # mox_url_absolute() is asked for URLs to fetch, so it keeps them.
  expect_identical(mox_url_absolute("http://alice:s3cret@example.org/", "x"), "http://alice:s3cret@example.org/x")
})

test_that("a relative link that cannot resolve against an opaque base stays as written", {
  doc <- mox_parse('<a href="a/b">L</a><a href="#top">T</a>')
  expect_identical(mox_markdown(doc, base_url = "data:text/html,"), "[L](a/b)T")
  expect_identical(mox_markdown(doc, base_url = "mailto:a@b.org"), "[L](a/b)[T](mailto:a@b.org#top)")
})

test_that("url_rewrite sees every destination after resolution, once, and its result is used", {
  seen <- NULL
  rewrite <- function(url) {
    seen <<- url
    sub("^https://example.org/", "https://mirror.example.net/", url)
  }
  page <- '<a href="a.html">a</a><img src="/b.png"><a href="https://other.org/c">c</a>'
  expect_identical(
    overrides_for(page, base_url = "https://example.org/docs/", rewrite = rewrite),
    c(a = "https://mirror.example.net/docs/a.html", img = "https://mirror.example.net/b.png")
  )
  expect_identical(seen, c("https://example.org/docs/a.html", "https://example.org/b.png", "https://other.org/c"))
  # NA keeps the URL the function was given; a rewrite to javascript: is still dropped.
  expect_identical(overrides_for(page, rewrite = function(url) c(NA, "javascript:x", " /z ")),
                   c(img = "", a = "/z"))
  # Strings in another encoding reach the converter as UTF-8.
  latin1 <- function(url) iconv("caf\u00e9.html", "UTF-8", "latin1")
  rewritten <- overrides_for('<a href="x">x</a>', rewrite = latin1)
  expect_identical(Encoding(rewritten), "UTF-8")
  expect_identical(charToRaw(rewritten), charToRaw("caf\u00e9.html"))
})

test_that("only links inside the converted nodes are looked at", {
  doc <- mox_parse('<div><a href="in.html">in</a></div><p><a href="out.html">out</a></p>')
  div <- first_element(doc, "div")
  seen <- NULL
  rewrite <- function(url) {
    seen <<- url
    url
  }
  url_overrides(list(doc = doc, ids = c(NA, div)), NULL, TRUE, rewrite, NULL)
  expect_identical(seen, "in.html")
  url_overrides(list(doc = doc, ids = c(first_element(doc, "a"), NA)), NULL, TRUE, rewrite, NULL)
  expect_identical(seen, "in.html")
  url_overrides(list(doc = doc, ids = 0L), NULL, TRUE, rewrite, NULL)
  expect_identical(seen, c("in.html", "out.html"))
})

test_that("bad arguments raise classed errors that name the argument", {
  doc <- mox_parse("<p>x</p>")
  cases <- list(
    list(args = list(x = "<p>x</p>"), argument = "x"),
    list(args = list(x = NULL), argument = "x"),
    list(args = list(x = doc, base_url = "docs/"), argument = "base_url"),
    list(args = list(x = doc, base_url = c("https://a/", "https://b/")), argument = "base_url"),
    list(args = list(x = doc, base_url = NA_character_), argument = "base_url"),
    list(args = list(x = doc, unsafe_urls = "maybe"), argument = "unsafe_urls"),
    list(args = list(x = doc, unsafe_urls = c("keep", "drop")), argument = "unsafe_urls"),
    list(args = list(x = doc, url_rewrite = "toupper"), argument = "url_rewrite"),
    list(args = list(x = doc, tables = "grid"), argument = "tables"),
    list(args = list(x = doc, tables = c("pipe", "html")), argument = "tables"),
    list(args = list(x = doc, drop_decorative_images = NA), argument = "drop_decorative_images"),
    list(args = list(x = doc, drop_decorative_images = "yes"), argument = "drop_decorative_images")
  )
  for (case in cases) {
    err <- expect_error(do.call(mox_markdown, case$args), class = "moxdom_argument_error")
    expect_identical(err$argument, case$argument)
    expect_s3_class(err, "moxdom_error")
    expect_match(conditionMessage(err), paste0("`", case$argument, "`"), fixed = TRUE)
  }
  linked <- mox_parse('<a href="x">x</a><a href="y">y</a>')
  err <- expect_error(mox_markdown(linked, url_rewrite = function(url) url[1]), class = "moxdom_argument_error")
  expect_match(conditionMessage(err), "given 2 URLs")
  expect_error(mox_markdown(linked, url_rewrite = function(url) seq_along(url)), class = "moxdom_argument_error")
})

test_that("released documents and their node sets are refused", {
  doc <- mox_parse("<p>x</p>")
  nodes <- new_nodes(doc, first_element(doc, "p"))
  mox_release(doc)
  expect_error(mox_markdown(doc), class = "moxdom_released")
  expect_error(mox_markdown(nodes), class = "moxdom_released")
  restored <- unserialize(serialize(mox_parse("<p>x</p>"), NULL))
  expect_error(mox_markdown(restored), class = "moxdom_released")
})

test_that("a status from the converter becomes a moxdom_limit error", {
  stop_for_markdown_status <- get("stop_for_markdown_status", envir = asNamespace("moxdom"))
  status <- function(code, value) structure(c(code, value), class = "moxdom_status")
  err <- expect_error(stop_for_markdown_status(status(9, 2147483650), NULL), class = "moxdom_limit")
  expect_identical(err$code, 9L)
  expect_match(conditionMessage(err), "Markdown conversion failed: the result of 2,147,483,650 bytes is longer than one R string can hold", fixed = TRUE)
  err <- expect_error(stop_for_markdown_status(status(2, NA), NULL), class = "moxdom_limit")
  expect_identical(conditionMessage(err), "Markdown conversion failed: memory ran out")
  expect_s3_class(err, "moxdom_error")
})

test_that("tables and decorative images follow the options", {
  doc <- mox_parse("<table><tr><th>f<th>d<tr><td>a<td><p>x</p><p>y</p></table><p><img src=d.png> <img src=i.png alt=I></p>")
  expect_identical(mox_markdown(doc), "| f | d |\n| --- | --- |\n| a | x <br> y |\n\n![](d.png) ![I](i.png)")
  expect_identical(mox_markdown(doc, tables = "pipe"), mox_markdown(doc))
  expect_identical(mox_markdown(doc, tables = "blocks", drop_decorative_images = TRUE), "f d\n\na\n\nx\n\ny\n\n![I](i.png)")
  # A link left empty by a dropped image goes with it; an empty link is written otherwise, and
  # one whose destination is dropped as unsafe writes nothing.
  links <- mox_parse("<p>a <a href=u><img src=d.png></a> <a href=v></a> <a href='javascript:x()'></a>b</p>")
  expect_identical(mox_markdown(links), "a [![](d.png)](u) [](v) b")
  expect_identical(mox_markdown(links, drop_decorative_images = TRUE), "a b")
})

test_that("Markdown many times longer than its input stops with a clear status", {
  # Every line repeats the prefix of 250 nested lists: the budget stops it early.
  deep <- mox_parse(paste0(strrep("<ol start=999999999><li>", 250), strrep("x<br>", 20000)))
  err <- expect_error(mox_markdown(deep), class = "moxdom_limit")
  expect_identical(err$code, 12L)
  expect_match(conditionMessage(err), "Markdown conversion failed: the output would pass [0-9,]+ bytes, the budget for an input of this size")
  shallow <- mox_parse(paste0(strrep("<blockquote>", 3), strrep("x<br>", 20000)))
  expect_length(strsplit(mox_markdown(shallow), "\n")[[1]], 20000L)
})

test_that("a document converts whole, a node set node by node", {
  doc <- mox_parse(paste0(
    "<title>T</title><script>var x;</script><h1>Title</h1>",
    "<p>One <em>two</em><!-- c --></p><ul><li>a</li><li>b</li></ul>"
  ), keep_comments = TRUE)
  expect_identical(mox_markdown(doc), "# Title\n\nOne *two*\n\n- a\n- b")
  p <- first_element(doc, "p")
  comment <- all_ids(doc)[mox("C_mox_node_type", doc, all_ids(doc)) == "comment"]
  script <- first_element(doc, "script")
  nodes <- new_nodes(doc, c(p, NA, comment, script, first_element(doc, "li"), p + 1L))
  expect_identical(mox_markdown(nodes), c("One *two*", NA, NA, "", "- a", "One"))
  expect_identical(mox_markdown(new_nodes(doc, integer())), character())
})

test_that("the options reach the Markdown", {
  page <- mox_parse(paste0(
    '<base href="https://example.org/docs/"><p><a href="../guide.html#start">the guide</a>, ',
    '<a href="javascript:go()">run it</a>, <img src="i.png" alt="pic"></p>'
  ))
  expect_identical(
    mox_markdown(page),
    "[the guide](https://example.org/guide.html#start), run it, ![pic](https://example.org/docs/i.png)"
  )
  expect_identical(
    mox_markdown(page, unsafe_urls = "keep", url_rewrite = function(url) sub("https://example.org/", "/", url, fixed = TRUE)),
    "[the guide](/guide.html#start), [run it](javascript:go\\(\\)), ![pic](/docs/i.png)"
  )
  plain <- mox_parse('<p><a href="a b.html">x</a></p>')
  expect_identical(mox_markdown(plain, base_url = "https://example.org/"), "[x](https://example.org/a%20b.html)")
  # The example page converts without error and keeps its headings and table.
  example <- mox_markdown(mox_parse(file = mox_example()))
  expect_match(example, "\n# Measuring rainfall with a home-made gauge\n", fixed = TRUE)
  expect_match(example, "| Day | Rain (mm) | Notes |", fixed = TRUE)
  expect_false(grepl("javascript:", example, fixed = TRUE))
})

test_that("a page read from the web resolves its relative links against its own URL by default", {
  page <- mox_parse('<p><a href="next.html">next</a> <img src="/i.png" alt="i">')
  expect_identical(mox_markdown(page), "[next](next.html) ![i](/i.png)")
  attr(page, "url") <- "https://example.org/docs/page.html"
  expect_identical(mox_markdown(page), "[next](https://example.org/docs/next.html) ![i](https://example.org/i.png)")
  expect_identical(mox_markdown(page, base_url = "http://mirror.test/a/"), "[next](http://mirror.test/a/next.html) ![i](http://mirror.test/i.png)")
  attr(page, "url") <- "file:///srv/site/page.html"
  expect_identical(mox_markdown(page), "[next](next.html) ![i](/i.png)")
})

test_that("the converter lists the links and images inside the targets, and the first base href", {
  # Each case: a page, the targets by id attribute (NA for an NA id; none for the root), the
  # links and images listed ("a URL" or "img URL") and the base href.
  cases <- list(
    list(html = '<div id=o><a href=1>1</a><div id=i><a href=2>2</a></div></div><a href=3>3</a>',
         targets = c("i", "o", "i"), listed = c("a 1", "a 2"), base = NA_character_),
    list(html = '<p id=a><a href=1>1</a></p><p><a href=2>2</a></p><p id=b><img src=3></p>',
         targets = c("b", NA, "a"), listed = c("a 1", "img 3"), base = NA_character_),
    list(html = '<a id=l href=1><img src=2></a><a href=3>3</a>', targets = "l", listed = c("a 1", "img 2"),
         base = NA_character_),
    list(html = '<base target=_top><svg><base href=svg /></svg><base href=first/><base href=second/><a href=x>x</a>',
         targets = NULL, listed = "a x", base = "first/"),
    list(html = '<p id=p>text</p><base href=b>', targets = "p", listed = character(), base = "b"),
    list(html = '<svg><a href=s>s</a><image href=i /></svg><img alt=none><a>none</a><a src=s>s</a><img src=i>',
         targets = NULL, listed = "img i", base = NA_character_)
  )
  for (case in cases) {
    doc <- mox_parse(case$html)
    ids <- if (is.null(case$targets)) 0L else {
      vapply(case$targets, function(t) if (is.na(t)) NA_integer_ else as.integer(mox_select_first(doc, paste0("#", t))), 1L)
    }
    found <- mox("C_mox_markdown_links", doc, unname(ids))
    kinds <- c("a", "img")[found$image + 1L]
    expect_identical(paste(kinds, found$urls), case$listed, info = case$html)
    expect_identical(mox("C_mox_node_name", doc, found$ids), kinds, info = case$html)
    expect_identical(found$base, case$base, info = case$html)
  }
  doc <- mox_parse("<a href=x>x</a>")
  expect_null(mox("C_mox_markdown_links", doc, 99L))
  expect_null(mox("C_mox_markdown_links", doc, 0))
  mox_release(doc)
  expect_null(mox("C_mox_markdown_links", doc, 0L))
})

test_that("links in several converted nodes resolve against the document's base", {
  doc <- mox_parse(paste0('<base href="https://example.org/d/"><p><a href="a">a</a></p><p><img src="i.png" alt="i"></p>',
                          '<p><a href="out">out</a></p>'))
  seen <- NULL
  paragraphs <- mox_select(doc, "p")[c(2, 1, 2)]
  md <- mox_markdown(paragraphs, url_rewrite = function(url) {
    seen <<- url
    url
  })
  expect_identical(md, c("![i](https://example.org/d/i.png)", "[a](https://example.org/d/a)",
                         "![i](https://example.org/d/i.png)"))
  expect_identical(seen, c("https://example.org/d/a", "https://example.org/d/i.png"))
  err <- expect_error(mox_markdown(new_nodes(doc, 99999L)), "ids belong to its document", class = "moxdom_argument_error")
  expect_identical(err$argument, "x")
})
