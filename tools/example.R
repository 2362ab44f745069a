# The main job: embed the iris measurements and draw the configuration, the
# Shepard diagram and the trace. Run from the repository root through
# tools/run-example.sh.
library(Quorvel)

x <- unique(iris[, 1:4])
species <- iris$Species[as.integer(rownames(x))]
fit <- nmds(x, seed = 2026, tries = 5)
print(fit)

out <- Sys.getenv("QUORVEL_OUT", "out")
dir.create(out, showWarnings = FALSE, recursive = TRUE)
files <- file.path(out, c("iris-configuration.png", "iris-shepard.png", "iris-trace.png"))

png(files[1], width = 900, height = 800, res = 120)
palette <- c("#1b9e77", "#d95f02", "#7570b3")
plot(fit, view = "configuration", labels = FALSE, pch = 19, col = palette[species],
     main = "iris: nmds configuration (Euclidean)")
legend("topright", legend = levels(species), col = palette, pch = 19, bty = "n")
invisible(dev.off())

png(files[2], width = 900, height = 800, res = 120)
plot(fit, view = "shepard")
invisible(dev.off())

png(files[3], width = 900, height = 800, res = 120)
plot(fit, view = "trace")
invisible(dev.off())

cat("\nWrote", paste(files, collapse = ", "), "\n")
