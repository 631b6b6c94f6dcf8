# Encodings: which one a page's bytes are in, as the HTML standard's sniffing decides (byte order
# mark, the user's choice, the transport's charset, the <meta> prescan, else UTF-8), and their
# conversion to the UTF-8 the parser takes.

# Every label of the WHATWG Encoding Standard and the encoding it names, sorted by label in
# byte order (a test keeps it so).
encoding_labels <- c(
  "866"                 = "IBM866",
  "ansi_x3.4-1968"      = "windows-1252",
  "arabic"              = "ISO-8859-6",
  "ascii"               = "windows-1252",
  "asmo-708"            = "ISO-8859-6",
  "big5"                = "Big5",
  "big5-hkscs"          = "Big5",
  "chinese"             = "GBK",
  "cn-big5"             = "Big5",
  "cp1250"              = "windows-1250",
  "cp1251"              = "windows-1251",
  "cp1252"              = "windows-1252",
  "cp1253"              = "windows-1253",
  "cp1254"              = "windows-1254",
  "cp1255"              = "windows-1255",
  "cp1256"              = "windows-1256",
  "cp1257"              = "windows-1257",
  "cp1258"              = "windows-1258",
  "cp819"               = "windows-1252",
  "cp866"               = "IBM866",
  "csbig5"              = "Big5",
  "cseuckr"             = "EUC-KR",
  "cseucpkdfmtjapanese" = "EUC-JP",
  "csgb2312"            = "GBK",
  "csibm866"            = "IBM866",
  "csiso2022jp"         = "ISO-2022-JP",
  "csiso2022kr"         = "replacement",
  "csiso58gb231280"     = "GBK",
  "csiso88596e"         = "ISO-8859-6",
  "csiso88596i"         = "ISO-8859-6",
  "csiso88598e"         = "ISO-8859-8",
  "csiso88598i"         = "ISO-8859-8-I",
  "csisolatin1"         = "windows-1252",
  "csisolatin2"         = "ISO-8859-2",
  "csisolatin3"         = "ISO-8859-3",
  "csisolatin4"         = "ISO-8859-4",
  "csisolatin5"         = "windows-1254",
  "csisolatin6"         = "ISO-8859-10",
  "csisolatin9"         = "ISO-8859-15",
  "csisolatinarabic"    = "ISO-8859-6",
  "csisolatincyrillic"  = "ISO-8859-5",
  "csisolatingreek"     = "ISO-8859-7",
  "csisolatinhebrew"    = "ISO-8859-8",
  "cskoi8r"             = "KOI8-R",
  "csksc56011987"       = "EUC-KR",
  "csmacintosh"         = "macintosh",
  "csshiftjis"          = "Shift_JIS",
  "csunicode"           = "UTF-16LE",
  "cyrillic"            = "ISO-8859-5",
  "dos-874"             = "windows-874",
  "ecma-114"            = "ISO-8859-6",
  "ecma-118"            = "ISO-8859-7",
  "elot_928"            = "ISO-8859-7",
  "euc-jp"              = "EUC-JP",
  "euc-kr"              = "EUC-KR",
  "gb18030"             = "gb18030",
  "gb2312"              = "GBK",
  "gb_2312"             = "GBK",
  "gb_2312-80"          = "GBK",
  "gbk"                 = "GBK",
  "greek"               = "ISO-8859-7",
  "greek8"              = "ISO-8859-7",
  "hebrew"              = "ISO-8859-8",
  "hz-gb-2312"          = "replacement",
  "ibm819"              = "windows-1252",
  "ibm866"              = "IBM866",
  "iso-10646-ucs-2"     = "UTF-16LE",
  "iso-2022-cn"         = "replacement",
  "iso-2022-cn-ext"     = "replacement",
  "iso-2022-jp"         = "ISO-2022-JP",
  "iso-2022-kr"         = "replacement",
  "iso-8859-1"          = "windows-1252",
  "iso-8859-10"         = "ISO-8859-10",
  "iso-8859-11"         = "windows-874",
  "iso-8859-13"         = "ISO-8859-13",
  "iso-8859-14"         = "ISO-8859-14",
  "iso-8859-15"         = "ISO-8859-15",
  "iso-8859-16"         = "ISO-8859-16",
  "iso-8859-2"          = "ISO-8859-2",
  "iso-8859-3"          = "ISO-8859-3",
  "iso-8859-4"          = "ISO-8859-4",
  "iso-8859-5"          = "ISO-8859-5",
  "iso-8859-6"          = "ISO-8859-6",
  "iso-8859-6-e"        = "ISO-8859-6",
  "iso-8859-6-i"        = "ISO-8859-6",
  "iso-8859-7"          = "ISO-8859-7",
  "iso-8859-8"          = "ISO-8859-8",
  "iso-8859-8-e"        = "ISO-8859-8",
  "iso-8859-8-i"        = "ISO-8859-8-I",
  "iso-8859-9"          = "windows-1254",
  "iso-ir-100"          = "windows-1252",
  "iso-ir-101"          = "ISO-8859-2",
  "iso-ir-109"          = "ISO-8859-3",
  "iso-ir-110"          = "ISO-8859-4",
  "iso-ir-126"          = "ISO-8859-7",
  "iso-ir-127"          = "ISO-8859-6",
  "iso-ir-138"          = "ISO-8859-8",
  "iso-ir-144"          = "ISO-8859-5",
  "iso-ir-148"          = "windows-1254",
  "iso-ir-149"          = "EUC-KR",
  "iso-ir-157"          = "ISO-8859-10",
  "iso-ir-58"           = "GBK",
  "iso8859-1"           = "windows-1252",
  "iso8859-10"          = "ISO-8859-10",
  "iso8859-11"          = "windows-874",
  "iso8859-13"          = "ISO-8859-13",
  "iso8859-14"          = "ISO-8859-14",
  "iso8859-15"          = "ISO-8859-15",
  "iso8859-2"           = "ISO-8859-2",
  "iso8859-3"           = "ISO-8859-3",
  "iso8859-4"           = "ISO-8859-4",
  "iso8859-5"           = "ISO-8859-5",
  "iso8859-6"           = "ISO-8859-6",
  "iso8859-7"           = "ISO-8859-7",
  "iso8859-8"           = "ISO-8859-8",
  "iso8859-9"           = "windows-1254",
  "iso88591"            = "windows-1252",
  "iso885910"           = "ISO-8859-10",
  "iso885911"           = "windows-874",
  "iso885913"           = "ISO-8859-13",
  "iso885914"           = "ISO-8859-14",
  "iso885915"           = "ISO-8859-15",
  "iso88592"            = "ISO-8859-2",
  "iso88593"            = "ISO-8859-3",
  "iso88594"            = "ISO-8859-4",
  "iso88595"            = "ISO-8859-5",
  "iso88596"            = "ISO-8859-6",
  "iso88597"            = "ISO-8859-7",
  "iso88598"            = "ISO-8859-8",
  "iso88599"            = "windows-1254",
  "iso_8859-1"          = "windows-1252",
  "iso_8859-15"         = "ISO-8859-15",
  "iso_8859-1:1987"     = "windows-1252",
  "iso_8859-2"          = "ISO-8859-2",
  "iso_8859-2:1987"     = "ISO-8859-2",
  "iso_8859-3"          = "ISO-8859-3",
  "iso_8859-3:1988"     = "ISO-8859-3",
  "iso_8859-4"          = "ISO-8859-4",
  "iso_8859-4:1988"     = "ISO-8859-4",
  "iso_8859-5"          = "ISO-8859-5",
  "iso_8859-5:1988"     = "ISO-8859-5",
  "iso_8859-6"          = "ISO-8859-6",
  "iso_8859-6:1987"     = "ISO-8859-6",
  "iso_8859-7"          = "ISO-8859-7",
  "iso_8859-7:1987"     = "ISO-8859-7",
  "iso_8859-8"          = "ISO-8859-8",
  "iso_8859-8:1988"     = "ISO-8859-8",
  "iso_8859-9"          = "windows-1254",
  "iso_8859-9:1989"     = "windows-1254",
  "koi"                 = "KOI8-R",
  "koi8"                = "KOI8-R",
  "koi8-r"              = "KOI8-R",
  "koi8-ru"             = "KOI8-U",
  "koi8-u"              = "KOI8-U",
  "koi8_r"              = "KOI8-R",
  "korean"              = "EUC-KR",
  "ks_c_5601-1987"      = "EUC-KR",
  "ks_c_5601-1989"      = "EUC-KR",
  "ksc5601"             = "EUC-KR",
  "ksc_5601"            = "EUC-KR",
  "l1"                  = "windows-1252",
  "l2"                  = "ISO-8859-2",
  "l3"                  = "ISO-8859-3",
  "l4"                  = "ISO-8859-4",
  "l5"                  = "windows-1254",
  "l6"                  = "ISO-8859-10",
  "l9"                  = "ISO-8859-15",
  "latin1"              = "windows-1252",
  "latin2"              = "ISO-8859-2",
  "latin3"              = "ISO-8859-3",
  "latin4"              = "ISO-8859-4",
  "latin5"              = "windows-1254",
  "latin6"              = "ISO-8859-10",
  "logical"             = "ISO-8859-8-I",
  "mac"                 = "macintosh",
  "macintosh"           = "macintosh",
  "ms932"               = "Shift_JIS",
  "ms_kanji"            = "Shift_JIS",
  "replacement"         = "replacement",
  "shift-jis"           = "Shift_JIS",
  "shift_jis"           = "Shift_JIS",
  "sjis"                = "Shift_JIS",
  "sun_eu_greek"        = "ISO-8859-7",
  "tis-620"             = "windows-874",
  "ucs-2"               = "UTF-16LE",
  "unicode"             = "UTF-16LE",
  "unicode-1-1-utf-8"   = "UTF-8",
  "unicode11utf8"       = "UTF-8",
  "unicode20utf8"       = "UTF-8",
  "unicodefeff"         = "UTF-16LE",
  "unicodefffe"         = "UTF-16BE",
  "us-ascii"            = "windows-1252",
  "utf-16"              = "UTF-16LE",
  "utf-16be"            = "UTF-16BE",
  "utf-16le"            = "UTF-16LE",
  "utf-8"               = "UTF-8",
  "utf8"                = "UTF-8",
  "visual"              = "ISO-8859-8",
  "windows-1250"        = "windows-1250",
  "windows-1251"        = "windows-1251",
  "windows-1252"        = "windows-1252",
  "windows-1253"        = "windows-1253",
  "windows-1254"        = "windows-1254",
  "windows-1255"        = "windows-1255",
  "windows-1256"        = "windows-1256",
  "windows-1257"        = "windows-1257",
  "windows-1258"        = "windows-1258",
  "windows-31j"         = "Shift_JIS",
  "windows-874"         = "windows-874",
  "windows-949"         = "EUC-KR",
  "x-cp1250"            = "windows-1250",
  "x-cp1251"            = "windows-1251",
  "x-cp1252"            = "windows-1252",
  "x-cp1253"            = "windows-1253",
  "x-cp1254"            = "windows-1254",
  "x-cp1255"            = "windows-1255",
  "x-cp1256"            = "windows-1256",
  "x-cp1257"            = "windows-1257",
  "x-cp1258"            = "windows-1258",
  "x-euc-jp"            = "EUC-JP",
  "x-gbk"               = "GBK",
  "x-mac-cyrillic"      = "x-mac-cyrillic",
  "x-mac-roman"         = "macintosh",
  "x-mac-ukrainian"     = "x-mac-cyrillic",
  "x-sjis"              = "Shift_JIS",
  "x-unicode20utf8"     = "UTF-8",
  "x-user-defined"      = "x-user-defined",
  "x-x-big5"            = "Big5"
)

# The iconv name of each multi-byte encoding, which iconv decodes. WHATWG's GBK decoder is its
# gb18030 decoder, its Big5 is Big5-HKSCS, its Shift_JIS is Windows code page 932 and its
# EUC-KR is code page 949. UTF-8, UTF-16, x-user-defined and replacement are decoded here, and
# the single-byte encodings through the standard's own indexes (R/encoding_tables.R), not
# through iconv, whose tables differ from them in places and whose windows-1255 and
# windows-1258 converters hold back a letter that R never flushes.
encoding_iconv_names <- c(
  "Big5" = "BIG5-HKSCS", "EUC-JP" = "EUC-JP", "EUC-KR" = "CP949", "GBK" = "GB18030",
  "ISO-2022-JP" = "ISO-2022-JP", "Shift_JIS" = "CP932", "gb18030" = "GB18030"
)

ascii_whitespace <- c(0x09L, 0x0AL, 0x0CL, 0x0DL, 0x20L)

# The encoding a label names, or NA: labels match after trimming ASCII white space, ignoring
# ASCII case.
encoding_for_label <- function(label) {
  if (length(label) != 1L || is.na(label)) return(NA_character_)
  label <- prescan_text(as.integer(charToRaw(label)))
  key <- chartr("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", gsub("^[\t\n\f\r ]+|[\t\n\f\r ]+$", "", label))
  unname(encoding_labels[key])
}

# The charset named in a Content-Type value or a <meta content> attribute, or NA: the first
# "charset" followed by "=" (white space allowed around it), its value quoted or running up to
# white space or ";".
charset_from_content <- function(content) {
  if (length(content) != 1L || is.na(content)) return(NA_character_)
  rest <- prescan_text(as.integer(charToRaw(content)))
  repeat {
    hit <- regexpr("charset", rest, ignore.case = TRUE, fixed = FALSE)
    if (hit < 0L) return(NA_character_)
    rest <- sub("^[\t\n\f\r ]*", "", substring(rest, hit + 7L))
    if (!startsWith(rest, "=")) next
    value <- sub("^[\t\n\f\r ]*", "", substring(rest, 2L))
    if (!nzchar(value)) return(NA_character_)
    quote <- substr(value, 1L, 1L)
    if (quote %in% c("\"", "'")) {
      end <- regexpr(quote, substring(value, 2L), fixed = TRUE)
      return(if (end < 0L) NA_character_ else substr(value, 2L, end))
    }
    return(sub("[\t\n\f\r ;].*$", "", value))
  }
}

# ASCII text of bytes (as integers); other bytes become "?", which no label contains.
prescan_text <- function(bytes) {
  bytes[bytes == 0L | bytes > 0x7FL] <- 0x3FL
  if (length(bytes) == 0L) "" else rawToChar(as.raw(bytes))
}

# The encoding a page declares in its first 1024 bytes, or NA, by the HTML standard's prescan:
# comments and other tags are skipped, and <meta> elements are read for a charset attribute or
# an http-equiv="content-type" with a charset in its content.
prescan_encoding <- function(bytes) {
  b <- as.integer(bytes[seq_len(min(length(bytes), 1024L))])
  n <- length(b)
  pos <- 1L
  lower <- function(x) if (x >= 0x41L && x <= 0x5AL) x + 0x20L else x
  byte <- function() if (pos <= n) b[pos] else -1L
  follows <- function(text) {
    want <- utf8ToInt(text)
    last <- pos + length(want) - 1L
    last <= n && all(vapply(b[pos:last], lower, 0L) == want)
  }
  skip_to <- function(found) {
    pos <<- if (length(found)) found[1L] else n + 1L
  }
  # One attribute as list(name, value) with names and values in ASCII lower case; NULL when the
  # tag ends, or the bytes do.
  get_attribute <- function() {
    while (byte() %in% c(ascii_whitespace, 0x2FL)) pos <<- pos + 1L
    if (byte() %in% c(0x3EL, -1L)) return(NULL)
    name <- integer()
    value <- integer()
    repeat {
      ch <- byte()
      if (ch == -1L) return(NULL)
      if (ch == 0x3DL && length(name)) {
        pos <<- pos + 1L
        break
      }
      if (ch %in% ascii_whitespace) {
        while (byte() %in% ascii_whitespace) pos <<- pos + 1L
        if (byte() != 0x3DL) return(list(name = prescan_text(name), value = ""))
        pos <<- pos + 1L
        break
      }
      if (ch %in% c(0x2FL, 0x3EL)) return(list(name = prescan_text(name), value = ""))
      name <- c(name, lower(ch))
      pos <<- pos + 1L
    }
    while (byte() %in% ascii_whitespace) pos <<- pos + 1L
    ch <- byte()
    if (ch %in% c(0x22L, 0x27L)) {
      repeat {
        pos <<- pos + 1L
        d <- byte()
        if (d == -1L) return(NULL)
        if (d == ch) {
          pos <<- pos + 1L
          return(list(name = prescan_text(name), value = prescan_text(value)))
        }
        value <- c(value, lower(d))
      }
    }
    if (ch == 0x3EL) return(list(name = prescan_text(name), value = ""))
    repeat {
      ch <- byte()
      if (ch == -1L) return(NULL)
      if (ch %in% c(ascii_whitespace, 0x3EL)) return(list(name = prescan_text(name), value = prescan_text(value)))
      value <- c(value, lower(ch))
      pos <<- pos + 1L
    }
  }
  # The encoding a <meta> declares, or NA; pos is on the byte after "<meta".
  meta_encoding <- function() {
    seen <- character()
    got_pragma <- FALSE
    need_pragma <- NA
    charset <- NA_character_
    while (!is.null(attribute <- get_attribute())) {
      if (attribute$name %in% seen) next
      seen <- c(seen, attribute$name)
      if (attribute$name == "http-equiv") {
        if (attribute$value == "content-type") got_pragma <- TRUE
      } else if (attribute$name == "content") {
        declared <- encoding_for_label(charset_from_content(attribute$value))
        if (!is.na(declared) && is.na(charset)) {
          charset <- declared
          need_pragma <- TRUE
        }
      } else if (attribute$name == "charset") {
        charset <- encoding_for_label(attribute$value)
        need_pragma <- FALSE
      }
    }
    if (pos > n || is.na(need_pragma) || (need_pragma && !got_pragma) || is.na(charset)) return(NA_character_)
    if (charset %in% c("UTF-16BE", "UTF-16LE")) return("UTF-8")
    if (charset == "x-user-defined") return("windows-1252")
    charset
  }
  letter <- function(x) !is.na(x) && ((x >= 0x41L && x <= 0x5AL) || (x >= 0x61L && x <= 0x7AL))
  while (pos <= n) {
    if (b[pos] == 0x3CL) {
      if (follows("<!--")) {
        ends <- which(b == 0x3EL)
        ends <- ends[ends >= pos + 4L]
        skip_to(ends[b[ends - 1L] == 0x2DL & b[ends - 2L] == 0x2DL])
      } else if (follows("<meta") && pos + 5L <= n && b[pos + 5L] %in% c(ascii_whitespace, 0x2FL)) {
        pos <- pos + 5L
        found <- meta_encoding()
        if (!is.na(found)) return(found)
      } else if (letter(b[pos + 1L]) || (follows("</") && letter(b[pos + 2L]))) {
        ends <- which(b %in% c(ascii_whitespace, 0x3EL))
        skip_to(ends[ends > pos])
        while (!is.null(get_attribute())) NULL
      } else if (follows("<!") || follows("</") || follows("<?")) {
        ends <- which(b == 0x3EL)
        skip_to(ends[ends > pos])
      }
    }
    pos <- pos + 1L
  }
  NA_character_
}

# The encoding of a page's bytes, how many bytes of byte order mark to drop, and whether the
# encoding is a guess, in the order of the HTML standard: a byte order mark, the caller's
# override, the transport's charset label, the page's own declaration, else a guess from the
# bytes themselves.
sniff_encoding <- function(bytes, override = NA_character_, transport_label = NA_character_) {
  head <- as.integer(bytes[seq_len(min(length(bytes), 3L))])
  if (length(head) >= 3L && all(head == c(0xEFL, 0xBBL, 0xBFL))) return(list(encoding = "UTF-8", bom = 3L, guessed = FALSE))
  if (length(head) >= 2L && all(head[1:2] == c(0xFEL, 0xFFL))) return(list(encoding = "UTF-16BE", bom = 2L, guessed = FALSE))
  if (length(head) >= 2L && all(head[1:2] == c(0xFFL, 0xFEL))) return(list(encoding = "UTF-16LE", bom = 2L, guessed = FALSE))
  for (found in c(override, encoding_for_label(transport_label), prescan_encoding(bytes))) {
    if (!is.na(found)) return(list(encoding = found, bom = 0L, guessed = FALSE))
  }
  guessed <- guess_encoding(bytes)
  list(encoding = guessed, bom = 0L, guessed = guessed != "UTF-8")
}

# The detector's lowest confidence taken: below it, ICU's guesses on a sentence or two of Latin
# text are often a neighbouring ISO-8859 part that turns letters into others.
detector_confidence <- 0.3
detector_sample_bytes <- 65536L

# ICU's encoding detector from stringi, or NULL when stringi is not installed.
encoding_detector <- function() {
  if (requireNamespace("stringi", quietly = TRUE)) function(x) stringi::stri_enc_detect(x, filter_angle_brackets = TRUE)[[1L]]
}

# The encoding of undeclared bytes: UTF-8 when they are UTF-8, or mostly so (a page in UTF-8
# with a few damaged bytes, which the parser replaces); else the detector's first confident
# guess of an encoding the HTML standard knows, or windows-1252, the standard's fallback for
# pages in unknown legacy encodings.
guess_encoding <- function(bytes, detector = encoding_detector()) {
  tally <- .Call(C_mox_utf8_tally, bytes)
  if (tally[2L] == 0 || tally[1L] > tally[2L]) return("UTF-8")
  if (!is.null(detector)) {
    found <- detector(bytes[seq_len(min(length(bytes), detector_sample_bytes))])
    labels <- found$Encoding[!is.na(found$Confidence) & found$Confidence >= detector_confidence]
    known <- vapply(labels, encoding_for_label, "", USE.NAMES = FALSE)
    known <- known[!is.na(known) & !known %in% c("UTF-8", "UTF-16LE", "UTF-16BE", "replacement")]
    if (length(known)) return(known[1L])
  }
  "windows-1252"
}

# Memory that decoding through iconv may take besides its input, per input byte: the multi-byte
# encodings write at most three UTF-8 bytes per input byte, and iconv grows its buffer and
# copies it once.
iconv_bytes_per_input_byte <- 6

# The decoded bytes of a native decoder's answer, or a "moxdom_limit" error when decoding would
# need more memory than max_memory_bytes (raised before anything large is built).
decoded_answer <- function(answer, max_memory_bytes, encoding, call) {
  native_answer(answer, call, paste0("cannot decode the input from ", encoding, ": "),
                list(max_memory_bytes = max_memory_bytes))
}

# Bytes of UTF-8 needed per code point.
utf8_width <- function(points) 1L + (points >= 0x80L) + (points >= 0x800L) + (points >= 0x10000L)

# UTF-8 bytes of code points (each in 0..0x10FFFF and no surrogate).
utf8_from_code_points <- function(points) {
  points <- as.integer(points)
  width <- utf8_width(points)
  end <- cumsum(width)
  start <- end - width + 1L
  out <- integer(if (length(end)) end[length(end)] else 0L)
  out[start] <- bitwOr(c(0L, 0xC0L, 0xE0L, 0xF0L)[width], bitwShiftR(points, 6L * (width - 1L)))
  for (k in 1:3) {
    more <- width > k
    shift <- 6L * (width[more] - 1L - k)
    out[start[more] + k] <- bitwOr(0x80L, bitwAnd(bitwShiftR(points[more], shift), 0x3FL))
  }
  as.raw(out)
}

single_byte_cache <- new.env(parent = emptyenv())

# TRUE for an encoding decoded through a table of 256 code points.
is_single_byte <- function(encoding) encoding %in% c(names(single_byte_indexes), "ISO-8859-8-I", "x-user-defined")

# Code points of the bytes 0..255 in a single-byte encoding: ASCII below 0x80, then the
# standard's index (ISO-8859-8-I shares ISO-8859-8's), U+FFFD where the index has no entry;
# x-user-defined maps 0x80..0xFF to U+F780..U+F7FF.
single_byte_table <- function(encoding) {
  cached <- single_byte_cache[[encoding]]
  if (!is.null(cached)) return(cached)
  high <- if (encoding == "x-user-defined") 0xF780L + 0:127 else {
    hex <- single_byte_indexes[[if (encoding == "ISO-8859-8-I") "ISO-8859-8" else encoding]]
    points <- strtoi(substring(hex, seq(1L, 509L, 4L), seq(4L, 512L, 4L)), 16L)
    replace(points, points == 0L, 0xFFFDL)
  }
  table <- c(0:0x7F, high)
  single_byte_cache[[encoding]] <- table
  table
}

# Bytes of a single-byte encoding to UTF-8 through its table, natively: the memory needed, the
# input and the output, is known and checked before the output is allocated.
single_byte_to_utf8 <- function(bytes, encoding, max_memory_bytes, call) {
  out <- .Call(C_mox_decode_single_byte, bytes, single_byte_table(encoding), as.double(max_memory_bytes))
  decoded_answer(out, max_memory_bytes, encoding, call)
}

# Values of the bytes iconv skipped, read back from a conversion that wrote each as "<xx>":
# the k-th one's hex digits stand 3 * (k - 1) + 1 bytes after where its marker stood.
skipped_byte_values <- function(bytes, from, markers) {
  shown <- iconv(list(bytes), from, "UTF-8", sub = "byte", toRaw = TRUE)[[1L]]
  at <- markers + 3L * (seq_along(markers) - 1L)
  digit <- function(code) ifelse(code >= 0x61L, code - 0x61L + 10L, code - 0x30L)
  16L * digit(as.integer(shown[at + 1L])) + digit(as.integer(shown[at + 2L]))
}

# Bytes in a multi-byte encoding to UTF-8 through iconv, which skips one byte wherever it
# cannot decode and writes U+FFFD in its place; except that a skipped 0x80 in GBK and gb18030
# is the euro sign, as in Windows code page 936.
iconv_to_utf8 <- function(bytes, encoding, max_memory_bytes, call) {
  need <- length(bytes) * (1 + iconv_bytes_per_input_byte)
  if (need > max_memory_bytes) decoded_answer(new_status(status_code[["no_memory"]], need), max_memory_bytes, encoding, call)
  from <- encoding_iconv_names[[encoding]]
  euro <- encoding %in% c("GBK", "gb18030") && length(grepRaw(as.raw(0x80), bytes, fixed = TRUE))
  if (!euro) return(iconv(list(bytes), from, "UTF-8", sub = "\uFFFD", toRaw = TRUE)[[1L]])
  # 0xFF never occurs in UTF-8, so it marks each skipped byte unambiguously.
  marked <- iconv(list(bytes), from, "UTF-8", sub = "\xff", toRaw = TRUE)[[1L]]
  markers <- grepRaw(as.raw(0xFF), marked, fixed = TRUE, all = TRUE)
  replacement <- ifelse(skipped_byte_values(bytes, from, markers) == 0x80L, 0x20ACL, 0xFFFDL)
  # Each marker is repeated to the width of its replacement, then overwritten by it.
  width <- utf8_width(replacement)
  times <- rep.int(1L, length(marked))
  times[markers] <- width
  out <- rep.int(marked, times)
  start <- markers + cumsum(width - 1L) - (width - 1L)
  out[rep.int(start, width) + sequence(width) - 1L] <- utf8_from_code_points(replacement)
  out
}

# UTF-16 to UTF-8, natively: pairs of surrogates join, a lone surrogate and an odd last byte
# become U+FFFD; the memory needed is checked before the output is allocated.
utf16_to_utf8 <- function(bytes, encoding, max_memory_bytes, call) {
  out <- .Call(C_mox_decode_utf16, bytes, encoding == "UTF-16BE", as.double(max_memory_bytes))
  decoded_answer(out, max_memory_bytes, encoding, call)
}

# Bytes in an encoding to UTF-8 bytes; each invalid sequence becomes U+FFFD. Invalid UTF-8 is
# left to the parser, which replaces each maximal invalid sequence with U+FFFD itself.
# Decoding counts against max_memory_bytes: what it needs with the input (the exact output of
# single-byte encodings and UTF-16, a bound per input byte for iconv) is checked before it
# starts, with a "moxdom_limit" error of code 2 when it is more.
decode_to_utf8 <- function(bytes, encoding, call = sys.call(-1L), max_memory_bytes = Inf) {
  if (encoding == "UTF-8") return(bytes)
  if (encoding == "replacement") return(if (length(bytes)) charToRaw("\uFFFD") else raw(0))
  if (is_single_byte(encoding)) return(single_byte_to_utf8(bytes, encoding, max_memory_bytes, call))
  if (encoding %in% c("UTF-16LE", "UTF-16BE")) return(utf16_to_utf8(bytes, encoding, max_memory_bytes, call))
  decoded <- tryCatch(iconv_to_utf8(bytes, encoding, max_memory_bytes, call),
                      error = function(e) if (inherits(e, "moxdom_limit")) stop(e) else NULL)
  if (is.null(decoded)) {
    mox_abort(paste0("this system's iconv cannot decode ", encoding), "moxdom_encoding_error", encoding = encoding, call = call)
  }
  decoded
}
