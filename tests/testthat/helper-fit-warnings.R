# The warnings of a stress near zero and of few objects for k (R/metamds.R)
# would fire on many of the small fixtures here, whatever they test;
# test-vegan.R turns them on where it tests them.
options(Quorvel.fit_warnings = FALSE)
