# Runs R code in a fresh R process with this session's libraries, so that
# packages load in the order given and a crash takes only that process down.
# Returns its output lines.
run_r <- function(lines) {
  script <- withr::local_tempfile(fileext = ".R")
  writeLines(lines, script)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                           stdout = TRUE, stderr = TRUE, env = paste0("R_LIBS=", shQuote(libs))))
}
