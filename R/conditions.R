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

# What a limit's status means, in words, for the messages of "moxdom_limit" errors.
# `limits` is a named list of the limits the call ran under.
limit_message <- function(status, limits = list()) {
  code <- as.integer(status[1L])
  value <- status[2L]
  fmt <- function(x) format(x, scientific = FALSE, big.mark = ",")
  named <- function(name) if (!is.null(limits[[name]])) paste0(name, " = ", fmt(limits[[name]])) else name
  switch(as.character(code),
    "1" = paste0("the input of ", fmt(value), " bytes is longer than ", named("max_input_bytes")),
    "2" = paste0("the parse needs more memory than ", named("max_memory_bytes")),
    "3" = paste0("the document nests deeper than ", named("max_depth")),
    "4" = paste0("the document has more nodes than ", named("max_nodes")),
    "6" = paste0("the table grid needs at least ", fmt(value), " slots, more than ", named("max_slots")),
    "7" = "table cells overlap",
    "8" = "the frozen document would pass 32-bit sizes",
    "9" = paste0("the result of ", fmt(value), " bytes is longer than one R string can hold"),
    "10" = paste0("the parse took longer than ", named("max_seconds"), " seconds"),
    format.moxdom_status(status)
  )
}

# Turns a status object returned in place of a result into a "moxdom_limit" error.
stop_for_status <- function(status, limits = list(), what = "", call = sys.call(-1L)) {
  status <- structure(as.double(unclass(status)[1:2]), class = "moxdom_status")
  mox_abort(paste0(what, limit_message(status, limits)), "moxdom_limit",
            status = status, code = as.integer(status[1L]), value = status[2L], call = call)
}

status_names <- c(
  "success", "input too long", "memory exhausted or budget exceeded",
  "element nesting too deep", "too many nodes",
  "the parser released memory it was never given", "table grid too large",
  "overlapping table cells", "frozen document too large",
  "result longer than one R string can hold", "time limit"
)

# A parse stopped by the user ends natively first and releases everything; the interrupt is
# then raised here, where handlers for "interrupt" conditions see it as they would any other.
mox_raise_interrupt <- function() {
  signalCondition(structure(class = c("interrupt", "condition"), list(message = "", call = NULL)))
  invokeRestart("abort")
}

format.moxdom_status <- function(x, ...) {
  code <- suppressWarnings(as.integer(unclass(x)[1L]))
  value <- unclass(x)[2L]
  what <- if (!is.na(code) && code >= 0L && code < length(status_names)) status_names[code + 1L] else "unknown status"
  paste0("status ", if (is.na(code)) "NA" else code, " (", what, ")",
         if (length(value) == 1L && !is.na(value)) paste0(", value ", format(value, scientific = FALSE)))
}

print.moxdom_status <- function(x, ...) {
  cat("<moxdom_status> ", format(x), "\n", sep = "")
  invisible(x)
}
