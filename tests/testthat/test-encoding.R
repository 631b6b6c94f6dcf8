# Encodings: sniffing (byte order mark, override, declaration, default) and conversion to UTF-8.
# Transport charsets are tested with the web server in test-input.R.

bytes_of <- function(...) {
  as.raw(unlist(lapply(list(...), function(part) if (is.character(part)) as.integer(charToRaw(part)) else part)))
}

test_that("the label table is sorted, lower case and names only encodings that decode here", {
  labels <- names(moxdom:::encoding_labels)
  expect_identical(labels, sort(labels, method = "radix"))
  expect_false(anyDuplicated(labels) > 0)
  expect_identical(labels, tolower(trimws(labels)))
  for (encoding in unique(moxdom:::encoding_labels)) {
    decoded <- moxdom:::decode_to_utf8(as.raw(c(0x41:0x5A, 0x80:0xFF)), encoding)
    if (encoding != "UTF-8") expect_true(validUTF8(rawToChar(decoded)), info = encoding)
    expect_identical(moxdom:::encoding_for_label(paste0(" \t", toupper(encoding), "\n")), encoding, info = encoding)
  }
  expect_identical(moxdom:::encoding_for_label("iso-8859-1"), "windows-1252")
  expect_identical(moxdom:::encoding_for_label("US-ASCII"), "windows-1252")
  expect_identical(moxdom:::encoding_for_label("utf-16"), "UTF-16LE")
  expect_identical(moxdom:::encoding_for_label("gb2312"), "GBK")
  expect_identical(moxdom:::encoding_for_label("latin-1"), NA_character_)
  expect_identical(moxdom:::encoding_for_label("utf-8\xff"), NA_character_)
})

test_that("pages decode to the text they hold, whatever declares their encoding", {
  cases <- list(
    # A byte order mark wins over any declaration and is dropped.
    list("UTF-8 BOM", bytes_of(0xEF, 0xBB, 0xBF, "<meta charset=windows-1252><p>caf", 0xC3, 0xA9), "UTF-8", "caf\u00e9"),
    list("UTF-16LE BOM", bytes_of(0xFF, 0xFE, "<", 0, "p", 0, ">", 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE), "UTF-16LE", "\u00e9\U0001F600"),
    list("UTF-16BE BOM", bytes_of(0xFE, 0xFF, 0, "<", 0, "p", 0, ">", 0x65, 0xE5), "UTF-16BE", "\u65e5"),
    # Declarations, through the label table.
    list("latin1 label", bytes_of("<meta charset=latin1><p>", 0x80, 0x93, "x", 0x94, 0xE9), "windows-1252", "\u20ac\u201cx\u201d\u00e9"),
    list("ISO-8859-2", bytes_of("<meta charset='ISO-8859-2'><p>", 0xB1, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3, 0xB6, 0xBC, 0xBF), "ISO-8859-2", "\u0105\u0107\u0119\u0142\u0144\u00f3\u015b\u017a\u017c"),
    list("Shift_JIS http-equiv", bytes_of('<meta http-equiv="Content-Type" content="text/html; charset=Shift_JIS"><p>', 0x93, 0xFA, 0x96, 0x7B, 0x87, 0x40, 0xB1, "\\~"), "Shift_JIS", "\u65e5\u672c\u2460\uff71\\~"),
    list("GB18030", bytes_of("<meta charset=gb18030><p>", 0xD6, 0xD0, 0xCE, 0xC4, 0x90, 0x30, 0x81, 0x30), "gb18030", "\u4e2d\u6587\U00010000"),
    # 0x80 alone is the euro sign in GBK; as a second byte it is part of a character.
    list("GBK", bytes_of("<meta charset=gb2312><p>", 0xD6, 0xD0, 0xA2, 0xE3, 0x80, 0xD6, 0x80), "GBK", "\u4e2d\u20ac\u20ac\u8b24"),
    list("Big5", bytes_of("<meta charset=big5><p>", 0xA4, 0xA4, 0xA4, 0xE5), "Big5", "\u4e2d\u6587"),
    list("EUC-KR", bytes_of("<meta charset=euc-kr><p>", 0xC7, 0xD1, 0xB1, 0xDB), "EUC-KR", "\ud55c\uae00"),
    list("EUC-JP", bytes_of("<meta charset=euc-jp><p>", 0xC6, 0xFC, 0xCB, 0xDC), "EUC-JP", "\u65e5\u672c"),
    list("KOI8-R", bytes_of("<meta charset=koi8-r><p>", 0xD0, 0xD2, 0xC9, 0xD7, 0xC5, 0xD4), "KOI8-R", "\u043f\u0440\u0438\u0432\u0435\u0442"),
    list("windows-1251", bytes_of("<meta charset=cp1251><p>", 0xEF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2), "windows-1251", "\u043f\u0440\u0438\u0432\u0435\u0442"),
    # A declaration the prescan must look past comments and attribute values to find.
    list("meta after a comment", bytes_of("<!-- <meta charset=koi8-r> --><div title='<meta charset=big5>'><meta content='text/html;charset=\"iso-8859-7\"' http-equiv=content-type><p>", 0xE1), "ISO-8859-7", "\u03b1"),
    # Wrong or useless declarations: bytes in UTF-8 under a windows-1252 declaration are read as
    # that declaration says; unknown labels, a content charset without http-equiv, UTF-16 in a
    # meta and declarations past the first 1024 bytes are ignored.
    list("wrong meta", bytes_of("<meta charset=windows-1252><p>caf", 0xC3, 0xA9), "windows-1252", "caf\u00c3\u00a9"),
    list("unknown label", bytes_of("<meta charset=latin-9><p>caf", 0xC3, 0xA9), "UTF-8", "caf\u00e9"),
    list("content without http-equiv", bytes_of("<meta content='text/html; charset=koi8-r'><p>caf", 0xC3, 0xA9), "UTF-8", "caf\u00e9"),
    list("meta utf-16", bytes_of("<meta charset=utf-16><p>caf", 0xC3, 0xA9), "UTF-8", "caf\u00e9"),
    list("meta x-user-defined", bytes_of("<meta charset=x-user-defined><p>", 0x80), "windows-1252", "\u20ac"),
    list("meta too late", bytes_of("<!--", strrep("x", 1024), "--><meta charset=koi8-r><p>caf", 0xC3, 0xA9), "UTF-8", "caf\u00e9"),
    # No declaration: UTF-8.
    list("none", bytes_of("<p>caf", 0xC3, 0xA9, " ", 0xE2, 0x82, 0xAC), "UTF-8", "caf\u00e9 \u20ac")
  )
  for (case in cases) {
    doc <- mox_parse(case[[2]])
    expect_identical(mox_meta(doc)$encoding, case[[3]], info = case[[1]])
    expect_identical(first_text(doc), case[[4]], info = case[[1]])
  }
})

test_that("invalid byte sequences become U+FFFD, one per sequence", {
  cases <- list(
    # The parser replaces each maximal invalid UTF-8 sequence itself.
    list("UTF-8", bytes_of("<meta charset=utf-8><p>a", 0xE2, 0x82, "b", 0x80, 0x80, "c"), "a\ufffdb\ufffd\ufffdc"),
    list("UTF-16LE", bytes_of(0xFF, 0xFE, "a", 0, 0x00, 0xD8, "b", 0, 0x00, 0xDC, "c"), "a\ufffdb\ufffd\ufffd"),
    list("UTF-16BE", bytes_of(0xFE, 0xFF, 0, "a", 0xDE, 0x00, 0xD8, 0x3D, 0xDE, 0x00), "a\ufffd\U0001F600"),
    list("Shift_JIS", bytes_of("<meta charset=sjis><p>a", 0x81, " b", 0xFF, "c", 0x93), "a\ufffd b\ufffdc\ufffd"),
    list("EUC-KR", bytes_of("<meta charset=euc-kr><p>a", 0xC7, "b"), "a\ufffdb"),
    list("gb18030", bytes_of("<meta charset=gb18030><p>", 0xFF, 0x80, "<80>", 0xFF), "\ufffd\u20ac<80>\ufffd"),
    list("windows-1253", bytes_of("<meta charset=windows-1253><p>a", 0xAA, "b"), "a\ufffdb")
  )
  for (case in cases) {
    text <- first_text(mox_parse(case[[2]]))
    expect_identical(text, case[[3]], info = case[[1]])
  }
  # Encodings that cannot be decoded safely turn the whole page into one U+FFFD.
  doc <- mox_parse(bytes_of("<meta charset=iso-2022-kr><p>abc"))
  expect_identical(c(mox_meta(doc)$encoding, first_text(doc)), c("replacement", "\ufffd"))
})

test_that("undeclared bytes that are not UTF-8 are decoded by a guess, which the document records", {
  latin1 <- function(text) iconv(text, "UTF-8", "latin1", toRaw = TRUE)[[1L]]
  french <- paste0("<p>", strrep("Le pr\u00e9sident a d\u00e9clar\u00e9 que la soci\u00e9t\u00e9 \u00e9tait pr\u00eate. ", 4))
  cyrillic <- paste0("<p>", strrep("\u041f\u0440\u0438\u0432\u0435\u0442, \u044d\u0442\u043e \u0442\u0435\u0441\u0442\u043e\u0432\u0430\u044f \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430. ", 3))
  japanese <- paste0("<p>", strrep("\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3067\u3059\u3002", 3))
  cases <- list(
    # A sentence too short for the detector to be sure falls back to windows-1252.
    list("short latin-1", latin1("<p>na\u00efve r\u00e9sum\u00e9"), "windows-1252", "na\u00efve r\u00e9sum\u00e9", TRUE),
    list("windows-1252 punctuation", bytes_of("<p>5", 0x80, " ", 0x93, "q", 0x94), "windows-1252", "5\u20ac \u201cq\u201d", TRUE),
    list("latin-1 paragraph", latin1(french), "windows-1252", substring(french, 4L), TRUE),
    # UTF-8 with a damaged byte or two stays UTF-8, the parser replacing what is broken.
    list("damaged UTF-8", bytes_of("<p>caf", 0xC3, 0xA9, " caf", 0xC3, 0xA9, " x", 0xE9), "UTF-8", "caf\u00e9 caf\u00e9 x\ufffd", FALSE),
    list("ASCII", bytes_of("<p>plain"), "UTF-8", "plain", FALSE)
  )
  if (requireNamespace("stringi", quietly = TRUE)) {
    cases <- c(cases, list(
      list("windows-1251", iconv(cyrillic, "UTF-8", "CP1251", toRaw = TRUE)[[1L]], "windows-1251", substring(cyrillic, 4L), TRUE),
      list("Shift_JIS", iconv(japanese, "UTF-8", "SHIFT_JIS", toRaw = TRUE)[[1L]], "Shift_JIS", substring(japanese, 4L), TRUE)
    ))
  }
  for (case in cases) {
    doc <- mox_parse(case[[2]])
    expect_identical(c(mox_meta(doc)$encoding, mox_text(doc)), c(case[[3]], trimws(case[[4]])), info = case[[1]])
    problems <- mox_problems(doc)
    expect_identical(problems$stage[1] == "input" && problems$code[1] == "encoding-guessed", case[[5]], info = case[[1]])
  }
  expect_output(print(mox_parse(cases[[1]][[2]])), "encoding: +windows-1252 \\(guessed\\)")
  expect_false("input" %in% mox_problems(mox_parse(bytes_of("<meta charset=latin1><p>", 0xE9)))$stage)
  expect_identical(mox_meta(mox_parse(bytes_of("<p>", 0xE9), encoding = "latin2"))$encoding, "ISO-8859-2")
  # The tally behind the guess: well-formed sequences of two or more bytes, and broken ones as
  # the decoder replaces them (a surrogate, a code point past U+10FFFF, a sequence cut short).
  tally <- function(...) .Call(moxdom:::C_mox_utf8_tally, bytes_of(...))
  expect_identical(tally("a", 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, "b"), c(2, 0))
  expect_identical(tally(0xE2, 0x82, "x", 0xED, 0xA0, 0x80, 0xF4, 0x90, 0x80, 0x80), c(0, 8))
  expect_identical(tally(0xC3, 0xA9, 0xF0, 0x9F), c(1, 1))
  expect_identical(tally(), c(0, 0))
  # Without a detector every undeclared legacy page is windows-1252.
  cp1251 <- iconv(cyrillic, "UTF-8", "CP1251", toRaw = TRUE)[[1L]]
  expect_identical(moxdom:::guess_encoding(cp1251, detector = NULL), "windows-1252")
  unsure <- function(bytes) data.frame(Encoding = c("ISO-8859-2", "UTF-16BE"), Confidence = c(0.15, 0.1))
  expect_identical(moxdom:::guess_encoding(cp1251, detector = unsure), "windows-1252")
})

test_that("encoding = overrides declarations but not a byte order mark", {
  sjis <- bytes_of("<meta charset=windows-1252><p>", 0x93, 0xFA, 0x96, 0x7B)
  doc <- mox_parse(sjis, encoding = "Shift-JIS")
  expect_identical(mox_meta(doc)$encoding, "Shift_JIS")
  expect_identical(first_text(doc), "\u65e5\u672c")
  doc <- mox_parse(bytes_of(0xEF, 0xBB, 0xBF, "<p>", 0xC3, 0xA9), encoding = "latin1")
  expect_identical(c(mox_meta(doc)$encoding, first_text(doc)), c("UTF-8", "\u00e9"))
  # A string is text already; with an encoding its stored bytes are read in that encoding.
  expect_identical(mox_meta(mox_parse("<meta charset=koi8-r><p>\u00e9"))$encoding, "UTF-8")
  latin1 <- rawToChar(bytes_of("<p>caf", 0xE9))
  expect_identical(first_text(mox_parse(latin1, encoding = "iso-8859-1")), "caf\u00e9")
  for (bad in list("latin-9", c("utf-8", "latin1"), 1, NA_character_)) {
    expect_error(mox_parse("<p>", encoding = bad), "encoding label", class = "moxdom_argument_error")
  }
})

test_that("the prescan follows the standard's attribute rules", {
  prescan <- function(text) moxdom:::prescan_encoding(charToRaw(text))
  cases <- c(
    "<meta charset=KOI8-R>" = "KOI8-R",
    "<META CHARSET = \"koi8-r\">" = "KOI8-R",
    "<meta/charset=koi8-r>" = "KOI8-R",
    "<meta charset=koi8-r charset=big5>" = "KOI8-R",
    "<meta http-equiv=content-type content='charset=big5' charset=koi8-r>" = "KOI8-R",
    "<meta content='charset=big5' http-equiv='Content-Type'>" = "Big5",
    "<meta content=\"charset = 'big5'\" http-equiv=content-type>" = "Big5",
    "<meta content='charset=\"big5' http-equiv=content-type>" = NA,
    "<meta http-equiv=refresh content='charset=big5'>" = NA,
    "<!--><meta charset=big5>" = "Big5",
    "<!---><meta charset=big5>-->" = "Big5",
    "<!-- <meta charset=big5> -- ><meta charset=koi8-r>-->" = NA,
    "</p title='<meta charset=big5>'><meta charset=koi8-r>" = "KOI8-R",
    "<?php <meta charset=big5> ?><meta charset=koi8-r>" = "KOI8-R",
    "<metacharset=big5>" = NA,
    "<meta charset=\"big5" = NA,
    "<p><meta name=x charset=euc-jp >" = "EUC-JP"
  )
  for (i in seq_along(cases)) {
    expect_identical(prescan(names(cases)[i]), unname(cases[i]), info = names(cases)[i])
  }
  expect_identical(moxdom:::charset_from_content("text/html; Charset=\"UTF-8\"; x=y"), "UTF-8")
  expect_identical(moxdom:::charset_from_content("text/html;charset"), NA_character_)
  expect_identical(moxdom:::charset_from_content("charset x; charset=koi8-r;"), "koi8-r")
  expect_identical(moxdom:::charset_from_content("text/\xff\xfe; charset=koi8-r"), "koi8-r")
})

test_that("every high byte of every single-byte encoding decodes as the Encoding Standard's index says", {
  index <- read.delim(test_path("fixtures", "single-byte-indexes.txt"), header = FALSE, comment.char = "#",
                      col.names = c("encoding", "pointer", "code_point"), colClasses = "character")
  encodings <- unique(index$encoding)
  expect_length(encodings, 27)
  decode <- moxdom:::decode_to_utf8
  for (encoding in c(encodings, "ISO-8859-8-I")) {
    rows <- index[index$encoding == if (encoding == "ISO-8859-8-I") "ISO-8859-8" else encoding, ]
    want <- rep(0xFFFDL, 128)
    want[as.integer(rows$pointer) + 1L] <- strtoi(sub("^0x", "", rows$code_point), 16L)
    got <- vapply(0x80:0xFF, function(byte) utf8ToInt(rawToChar(decode(as.raw(byte), encoding))), 0L)
    expect_identical(got, want, info = encoding)
  }
  expect_identical(utf8ToInt(rawToChar(decode(as.raw(0x80:0xFF), "x-user-defined"))), 0xF780L + 0:127)
  expect_identical(decode(as.raw(0:0x7F), "KOI8-U"), as.raw(0:0x7F))
})

test_that("the last letter of windows-1255 and windows-1258 text is kept", {
  decode <- function(bytes, encoding) rawToChar(moxdom:::decode_to_utf8(bytes, encoding))
  expect_identical(decode(as.raw(c(0xF9, 0xEC, 0xE5, 0xED)), "windows-1255"), "\u05e9\u05dc\u05d5\u05dd")
  expect_identical(decode(charToRaw("abc"), "windows-1258"), "abc")
  expect_identical(decode(as.raw(0xE0), "windows-1255"), "\u05d0")
  doc <- mox_parse(bytes_of("<meta charset=windows-1258><p>Vi", 0xEA, "t Nam"))
  expect_identical(mox_text(doc), "Vi\u00eat Nam")
})

test_that("decoding stays inside max_memory_bytes, refused before the output is built", {
  decode <- moxdom:::decode_to_utf8
  high <- as.raw(rep(0x80, 1e6))
  # What each needs: the input and its output (each byte here becomes three), or for iconv a
  # bound of seven bytes per input byte.
  cases <- list(
    list("x-user-defined", high, 4e6, "\uf780", 3e6),
    list("windows-1252", high, 4e6, "\u20ac", 3e6),
    list("UTF-16LE", rep(as.raw(c(0x00, 0xD8)), 5e5), 2.5e6, "\ufffd", 1.5e6),
    list("Shift_JIS", high, 7e6, "\ufffd", 3e6)
  )
  for (case in cases) {
    encoding <- case[[1]]
    err <- tryCatch(decode(case[[2]], encoding, max_memory_bytes = case[[3]] - 1), error = identity)
    expect_s3_class(err, "moxdom_limit")
    expect_identical(c(err$code, err$value), c(2, case[[3]]), info = encoding)
    expect_match(conditionMessage(err), paste0("cannot decode the input from ", encoding, ": .* max_memory_bytes = "))
    decoded <- decode(case[[2]], encoding, max_memory_bytes = case[[3]])
    expect_equal(length(decoded), case[[5]])
    expect_identical(rawToChar(decoded[1:3]), case[[4]], info = encoding)
  }
  # Text in UTF-8 is not decoded at all; a parse of decodable input passes the budget through.
  expect_identical(decode(high, "UTF-8", max_memory_bytes = 0), high)
  err <- tryCatch(mox_parse(high, encoding = "x-user-defined", max_memory_bytes = 3e6), error = identity)
  expect_match(conditionMessage(err), "cannot decode the input from x-user-defined", fixed = TRUE)
})

test_that("UTF-16 decodes pairs, lone surrogates and an odd last byte as the standard says", {
  decode <- function(bytes, encoding) utf8ToInt(rawToChar(moxdom:::decode_to_utf8(as.raw(bytes), encoding)))
  expect_identical(decode(c(0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00), "UTF-16LE"), c(0x1F600L, 0x41L))
  expect_identical(decode(c(0xD8, 0x3D, 0xDE, 0x00), "UTF-16BE"), 0x1F600L)
  expect_identical(decode(c(0x00, 0xD8, 0x41, 0x00, 0x00, 0xDC, 0x42), "UTF-16LE"), c(0xFFFDL, 0x41L, 0xFFFDL, 0xFFFDL))
  expect_identical(moxdom:::decode_to_utf8(as.raw(c(0x00, 0x00, 0x41, 0x00)), "UTF-16LE"), as.raw(c(0x00, 0x41)))
})
