# From metaMDS to Quorvel: vegan's usual workflow on the dune meadows, with
# nmds() where metaMDS() was. Run it with
#   source(system.file("examples", "from-metaMDS.R", package = "Quorvel"))
library(vegan)
library(Quorvel)
data(dune, dune.env)

# metaMDS(dune) measures Bray-Curtis dissimilarities (dune needs none of its
# transformations) and keeps the best of 20 tries. nmds() takes the
# dissimilarities as a dist; seed makes the run repeatable.
d <- vegdist(dune)
fit <- nmds(d, tries = 20, seed = 1)
print(fit)

# A fit of a dist has sites only. The species scores metaMDS adds are
# weighted averages of the site scores, which wascores() makes from the data.
# (nmds(dune) would carry species scores itself, but of Euclidean distances.)
spp <- wascores(scores(fit, "sites"), dune, expand = TRUE)

# The fit goes wherever vegan takes an ordination.
ordiplot(fit, display = "sites", type = "text")
text(spp, rownames(spp), col = "red", cex = 0.7)
ordihull(fit, dune.env$Management, col = 1:4)
set.seed(2)
ef <- envfit(fit ~ A1 + Moisture, data = dune.env)
print(ef)
plot(ef)
stressplot(fit)                 # Shepard diagram with stress and R^2
print(head(goodness(fit)))      # each site's share of the stress

# The same map as metaMDS's? Procrustes rotation of one onto the other.
set.seed(3)
meta <- metaMDS(dune, trace = 0)
pro <- procrustes(meta, fit)
plot(pro)
test <- protest(meta, fit)
print(test)

# Tries in parallel, same bits under any plan (future.apply installed):
#   future::plan(future::multisession, workers = 4)
#   fit <- nmds(d, tries = 20, seed = 1)
