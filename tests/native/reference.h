// A literal, test-only transcription of a whole run, kept apart from the
// library's code: the library must match it bit for bit.
#ifndef QUORVEL_TESTS_REFERENCE_H
#define QUORVEL_TESTS_REFERENCE_H

#include <cstdint>
#include <vector>

namespace reference {

double Pearson(std::vector<double> x, std::vector<double> y);
double Euclidean(std::vector<double> x, std::vector<double> y);
void Rank(const double* values, uint32_t* ranks, uint32_t count);

// Runs the schedule and returns the N x D configuration, column-major; when
// `errors` is given it receives the rank error of every iteration. With
// `values` (P dissimilarities in pair order) nothing is measured; with
// `start` (N x D, column-major) nothing is drawn.
std::vector<double> Run(uint32_t numPoints, uint32_t numValues, const double* data,
                        uint32_t dimensions, uint32_t iterations, uint32_t seed, int32_t metric,
                        std::vector<double>* errors = nullptr, const double* values = nullptr,
                        const double* start = nullptr);

}  // namespace reference

#endif  // QUORVEL_TESTS_REFERENCE_H
