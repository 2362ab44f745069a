# From metaMDS to Quorvel: vegan's usual workflow on the dune meadows, with
# nmds() where metaMDS() was. Run it with
#   source(system.file("examples", "from-metaMDS.R", package = "Quorvel"))
library(vegan)
library(Quorvel)
data(dune, dune.env)

# metaMDS(dune) measures Bray-Curtis dissimilarities (dune's counts reach 9,
# so it transforms nothing) and keeps the best of 20 tries. nmds() measures
# them through vegdist by the same name; seed makes the run repeatable.
fit <- nmds(dune, dissimilarity = "bray", tries = 20, seed = 1)
print(fit)
d <- vegdist(dune)              # the dissimilarities the fit holds as fit$diss

# A fit of the data carries the species scores metaMDS adds: weighted
# averages of the site scores, expanded. A fit of a dist has sites only,
# until sppscores() adds them from the data.
spp <- scores(fit, "species")
bray <- nmds(d, tries = 20, seed = 1)
sppscores(bray) <- dune

# Plotted as vegan plots a metaMDS fit, and wherever vegan takes one.
plot(fit, type = "n")
points(fit, "sites", col = dune.env$Management, pch = 19)
text(fit, "species", cex = 0.6)
ordihull(fit, dune.env$Management, col = 1:4)
set.seed(2)
ef <- envfit(fit ~ A1 + Moisture, data = dune.env)
print(ef)
plot(ef)
stressplot(fit)                 # Shepard diagram with stress and R^2
print(head(goodness(fit)))      # each site's share of the stress

# The same map as metaMDS's? Procrustes rotation of one onto the other, and
# in metaMDS's half-change units, postMDS() of the fit's map.
set.seed(3)
meta <- metaMDS(dune, trace = 0)
pro <- procrustes(meta, fit)
plot(pro)
test <- protest(meta, fit)
print(test)
half <- postMDS(fit$points, fit$diss)
print(procrustes(meta, half, scale = FALSE))

# Continue metaMDS's run, as its previous.best does.
again <- nmds(dune, dissimilarity = "bray", start = meta, seed = 1)

# Tries in parallel, same bits under any plan (future.apply installed):
#   future::plan(future::multisession, workers = 4)
#   fit <- nmds(dune, dissimilarity = "bray", tries = 20, seed = 1)
