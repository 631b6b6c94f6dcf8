# Conditions raised by the exported functions. Every class also carries "moxdom_error", so
# tryCatch(..., moxdom_error = ) catches them all; extra fields ride along in the condition.
mox_abort <- function(message, class = NULL, ..., call = sys.call(-1L)) {
  stop(structure(
    class = c(class, "moxdom_error", "error", "condition"),
    list(message = message, call = call, ...)
  ))
}

# A wrong argument: names the argument and what was expected.
mox_bad_argument <- function(arg, expected, call = sys.call(-1L)) {
  mox_abort(paste0("`", arg, "` must be ", expected), "moxdom_argument_error", argument = arg, call = call)
}

# One of a few strings; the default of a `c("a", "b")` argument means its first.
choice_value <- function(x, choices, name, call) {
  if (identical(x, choices)) return(choices[1L])
  if (!is.character(x) || length(x) != 1L || !x %in% choices) {
    mox_bad_argument(name, paste0("one of ", paste0("\"", choices, "\"", collapse = ", ")), call = call)
  }
  x
}

# A single TRUE or FALSE, or an error naming the argument.
flag_value <- function(x, name, call) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) mox_bad_argument(name, "TRUE or FALSE", call = call)
  x
}

# The core's statuses: status_words holds the words for each code in code order, named by the
# code's key ("ok", "no_memory", "too_deep", ...); status_code gives the code of a key. Both
# come from the core when the package loads (.onLoad), so R writes no status number itself.
status_words <- character()
status_code <- integer()

load_status_names <- function(ns) {
  words <- .Call(C_mox_status_names)
  assign("status_words", words, envir = ns)
  assign("status_code", stats::setNames(seq_along(words) - 1L, names(words)), envir = ns)
}

# A status object, as the core hands back in place of a result: c(code, value).
new_status <- function(code, value = NA_real_) {
  structure(c(as.double(code), as.double(value)), class = "moxdom_status")
}

# The key of a status code, or "unknown".
status_key <- function(code) {
  if (is.na(code) || code < 0L || code >= length(status_words)) "unknown" else names(status_words)[code + 1L]
}

# What a limit's status means, in words, for the messages of "moxdom_limit" errors.
# `limits` is a named list of the limits the call ran under.
limit_message <- function(status, limits = list()) {
  code <- as.integer(status[1L])
  value <- status[2L]
  fmt <- function(x) format(x, scientific = FALSE, big.mark = ",")
  named <- function(name) if (!is.null(limits[[name]])) paste0(name, " = ", fmt(limits[[name]])) else name
  switch(status_key(code),
    input_too_long = paste0("the input of ", fmt(value), " bytes is longer than ", named("max_input_bytes")),
    no_memory = if (is.null(limits$max_memory_bytes)) "memory ran out" else {
      paste0("the parse needs more memory than ", named("max_memory_bytes"))
    },
    too_deep = paste0("the document nests deeper than ", named("max_depth")),
    too_many_nodes = paste0("the document has more nodes than ", named("max_nodes")),
    table_too_big = paste0("the table grid needs at least ", fmt(value), " slots, more than ", named("max_slots")),
    table_overlap = "table cells overlap",
    doc_too_big = "the frozen document would pass 32-bit sizes",
    string_too_long = paste0("the result of ", fmt(value), " bytes is longer than one R string can hold"),
    time_limit = paste0("the parse took longer than ", named("max_seconds"), " seconds"),
    output_too_large = paste0("the output would pass ", fmt(value), " bytes, the budget for an input of this size"),
    format.moxdom_status(status)
  )
}

# What a native routine answered, as the caller's result. Routines answer a value; a status
# object in place of a result, which becomes a "moxdom_limit" error whose message puts `what`
# before the status in words (`limits`: the limits the call ran under); or NULL for a handle or
# ids they refuse. Handles are checked before any routine runs, so NULL means ids that are not
# nodes of the document (a node set edited by hand), unless `refused` names what else was
# refused: then it is an internal fault of this layer.
native_answer <- function(answer, call = sys.call(-1L), what = "", limits = list(), refused = NULL) {
  if (is.null(answer)) {
    if (!is.null(refused)) mox_abort(refused, "moxdom_internal", call = call)
    mox_bad_argument("x", "a node set whose ids belong to its document: it holds ids that are not nodes of its document",
                     call = call)
  }
  if (!inherits(answer, "moxdom_status")) return(answer)
  status <- new_status(unclass(answer)[1L], unclass(answer)[2L])
  mox_abort(paste0(what, limit_message(status, limits)), "moxdom_limit",
            status = status, code = as.integer(status[1L]), value = status[2L], call = call)
}

# A parse stopped by the user ends natively first and releases everything; the interrupt is
# then raised here, where handlers for "interrupt" conditions see it as they would any other.
mox_raise_interrupt <- function() {
  signalCondition(structure(class = c("interrupt", "condition"), list(message = "", call = NULL)))
  invokeRestart("abort")
}

format.moxdom_status <- function(x, ...) {
  code <- suppressWarnings(as.integer(unclass(x)[1L]))
  value <- unclass(x)[2L]
  what <- if (status_key(code) == "unknown") "unknown status" else status_words[[code + 1L]]
  paste0("status ", if (is.na(code)) "NA" else code, " (", what, ")",
         if (length(value) == 1L && !is.na(value)) paste0(", value ", format(value, scientific = FALSE)))
}

print.moxdom_status <- function(x, ...) {
  cat("<moxdom_status> ", format(x), "\n", sep = "")
  invisible(x)
}
