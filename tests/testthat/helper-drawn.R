# What base graphics drew, from the display list: the arguments of each call
# to a graphics routine, grouped by the routine's name (C_plotXY for points
# and lines, C_text for labels).
drawn <- function(expr) {
  pdf(NULL)
  on.exit(dev.off())
  dev.control("enable")
  force(expr)
  calls <- recordPlot()[[1]]
  routine <- vapply(calls, function(e) {
    f <- e[[2]][[1]]
    if (is.list(f) && is.character(f$name)) f$name else ""
  }, "")
  split(lapply(calls, function(e) e[[2]][-1]), routine)
}
