# HTML tables as data frames, built on the table's slot grid: every slot a cell covers holds
# that cell's reading text, so a spanned cell repeats across the rows and columns it spans.

html_namespace <- "http://www.w3.org/1999/xhtml"

# Cells read as trimmed text laid out in lines, nested lists and tables kept, no-break spaces
# as mox_text() reads them by default.
cell_text_options <- c(TRUE, formals(mox_text)$nbsp_as_space, FALSE, FALSE, FALSE)

# A list of data frames: one per table of a node set of table elements, or one per table of a
# document (all its tables, nested ones included, in document order).
mox_table <- function(x, header = NA, syntactic_names = FALSE, convert = TRUE, na_strings = c("", "NA"),
                      decimal_mark = ".",
                      max_slots = 1e7) {
  call <- sys.call()
  target <- node_target(x, call = call)
  if (!is.logical(header) || length(header) != 1L) mox_bad_argument("header", "TRUE, FALSE or NA", call = call)
  if (!is.character(na_strings) || anyNA(na_strings)) mox_bad_argument("na_strings", "a character vector", call = call)
  settings <- list(
    header = header,
    syntactic_names = flag_value(syntactic_names, "syntactic_names", call),
    convert = flag_value(convert, "convert", call),
    na_strings = enc2utf8(na_strings),
    decimal_mark = choice_value(decimal_mark, c(".", ","), "decimal_mark", call),
    max_slots = limit_value(max_slots, "max_slots", call)
  )
  doc <- target$doc
  if (inherits(x, "moxdom_document")) return(table_frames(doc, table_ids(doc), settings, call))
  ids <- target$ids
  if (!all(is_html_table(doc, ids))) {
    mox_bad_argument("x", "a document or a node set of table elements", call = call)
  }
  table_frames(doc, ids, settings, call)
}

# A data frame per table id. max_slots bounds the slots of all the tables together, so that many
# tables just under the limit cannot add up to any amount of memory.
table_frames <- function(doc, ids, settings, call) {
  frames <- vector("list", length(ids))
  used <- 0
  for (i in seq_along(ids)) {
    frame <- table_frame(doc, ids[[i]], settings, call, used)
    used <- used + attr(frame, "slots")
    attr(frame, "slots") <- NULL
    frames[[i]] <- frame
  }
  frames
}

is_html_table <- function(doc, ids) {
  named <- .Call(C_mox_node_name, doc, ids) %in% "table"
  named & .Call(C_mox_node_type, doc, ids) %in% "element" & .Call(C_mox_node_namespace, doc, ids) %in% html_namespace
}

# Every table of the document, in document order: the selector finds the elements named table,
# of which the HTML ones count.
table_ids <- function(doc) {
  ids <- nodes_ids(.Call(C_mox_select, doc, "table", select_all, Inf))
  ids[.Call(C_mox_node_namespace, doc, ids) %in% html_namespace]
}

# The frame of one table, whose grid may take the slots left after `used`; its attribute
# "slots" says how many it took.
table_frame <- function(doc, id, settings, call, used = 0) {
  grid <- native_answer(.Call(C_mox_table, doc, id, settings$max_slots - used), call)
  if (identical(grid$error, "overlap")) {
    mox_abort(paste0(
      "table cells overlap in the table at node ", id, ": cell ", grid$cell, " of row ", grid$row,
      " spans into a slot that a cell of an earlier row already covers"
    ), "moxdom_table_overlap", table = id, row = grid$row, cell = grid$cell, call = call)
  }
  if (identical(grid$error, "limit")) {
    native_answer(new_status(status_code[["table_too_big"]], used + grid$slots), call,
                  limits = list(max_slots = settings$max_slots))
  }
  text <- clean_text(doc, grid$cell_node, cell_text_options, call)
  # 1-based cell numbers, row by row; NA where no cell covers the slot.
  cells <- matrix(grid$slot + 1L, nrow = grid$nrows, ncol = grid$ncols, byrow = TRUE)
  cells[cells == 0L] <- NA_integer_
  # A row no cell reaches (an empty `tr`) carries nothing to read.
  used <- rowSums(!is.na(cells)) > 0L
  cells <- cells[used, , drop = FALSE]
  n_head <- header_rows(settings$header, grid$row_group[used], grid$row_all_th[used])
  head <- cells[seq_len(n_head), , drop = FALSE]
  body <- if (n_head > 0L) cells[-seq_len(n_head), , drop = FALSE] else cells
  columns <- lapply(seq_len(ncol(body)), function(column) text[body[, column]])
  if (settings$convert) {
    columns <- lapply(columns, convert_column, na_strings = settings$na_strings, decimal_mark = settings$decimal_mark)
  }
  frame <- structure(columns,
    names = column_names(head, text, settings$syntactic_names),
    class = "data.frame", row.names = .set_row_names(nrow(body)),
    slots = grid$nrows * grid$ncols
  )
  caption <- table_caption(doc, id, call)
  if (!is.na(caption)) attr(frame, "caption") <- caption
  frame
}

# The reading text of the table's first caption child, NA when it has none.
table_caption <- function(doc, id, call) {
  kids <- .Call(C_mox_node_children, doc, id, TRUE, FALSE)
  captions <- kids[.Call(C_mox_node_name, doc, kids) %in% "caption" & .Call(C_mox_node_namespace, doc, kids) %in% html_namespace]
  if (!length(captions)) return(NA_character_)
  clean_text(doc, captions[1L], cell_text_options, call)
}

logical_words <- c("TRUE", "FALSE", "T", "F", "true", "false", "True", "False")

# A column's texts as readr guesses them: NA for the na_strings; logical when every other text
# is a logical word; numbers when every other text is a number, which may group its digits in
# threes (with "," or "." opposite the decimal mark, or a space), end in a percent sign (the
# number as written, 12 for "12%") or use the minus sign U+2212; otherwise text. A number with
# a unit or currency sign stays text, and so does a column with a leading zero ("007"), which
# holds codes rather than quantities.
convert_column <- function(text, na_strings, decimal_mark) {
  text[text %in% na_strings] <- NA
  present <- text[!is.na(text)]
  if (!length(text)) return(text)
  if (!length(present)) return(rep(NA, length(text)))
  if (all(present %in% logical_words)) return(toupper(substr(text, 1L, 1L)) == "T")
  numbers <- number_values(text, decimal_mark)
  if (!anyNA(numbers[!is.na(text)])) numbers else text
}

# Each text's number, NA where it is not one.
number_values <- function(text, decimal_mark) {
  grouping <- if (decimal_mark == ".") "," else "."
  spaces <- " \u00a0\u2009\u202f"
  group_class <- paste0("[", if (grouping == ".") "\\." else grouping, spaces, "]")
  point <- if (decimal_mark == ".") "\\." else ","
  whole <- paste0("(?:[1-9][0-9]{0,2}(?:", group_class, "[0-9]{3})+|0|[1-9][0-9]*)")
  pattern <- paste0("^[-+\u2212]?(?:", whole, "(?:", point, "[0-9]*)?|", point, "[0-9]+)(?:[eE][-+]?[0-9]+)?%?$")
  is_number <- !is.na(text) & grepl(pattern, text, perl = TRUE)
  plain <- gsub(paste0(group_class, "|%"), "", text[is_number], perl = TRUE)
  plain <- sub("\u2212", "-", plain, fixed = TRUE)
  if (decimal_mark == ",") plain <- sub(",", ".", plain, fixed = TRUE)
  values <- rep(NA_real_, length(text))
  values[is_number] <- as.numeric(plain)
  values
}

# How many of the leading rows form the header: the `thead` rows when there are any, otherwise
# the leading rows made only of `th` cells (just the first when every row is one). header =
# TRUE takes at least the first row; FALSE takes none.
header_rows <- function(header, group, all_th) {
  n <- length(group)
  if (isFALSE(header) || n == 0L) return(0L)
  head <- sum(group == 0L)
  if (head == 0L) {
    head <- match(FALSE, all_th, nomatch = n + 1L) - 1L
    if (head == n) head <- 1L
  }
  if (isTRUE(header)) max(head, 1L) else head
}

# A column's name joins the texts of the distinct header cells over it, top to bottom (a cell
# spanning several header rows counts once); a column without header text is X and its number.
column_names <- function(head, text, syntactic) {
  words <- character(ncol(head))
  above <- rep(NA_integer_, ncol(head))
  for (row in seq_len(nrow(head))) {
    cells <- head[row, ]
    piece <- text[cells]
    piece[is.na(cells) | (!is.na(above) & cells == above)] <- ""
    words <- ifelse(nzchar(words) & nzchar(piece), paste(words, piece), paste0(words, piece))
    above <- cells
  }
  words <- gsub("[[:space:]]+", " ", words)
  words[!nzchar(words)] <- paste0("X", seq_len(ncol(head)))[!nzchar(words)]
  if (syntactic) make.names(words, unique = TRUE) else make.unique(words)
}
