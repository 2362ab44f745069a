// The two dissimilarity measures by value, each on its own copies.
#include "plain/plain.h"

#include <vector>

double Pearson(std::vector<double> x, std::vector<double> y) {
  return PearsonOf(x.data(), static_cast<uint32_t>(x.size()), y.data(),
                   static_cast<uint32_t>(y.size()));
}

double Euclidean(std::vector<double> x, std::vector<double> y) {
  return EuclideanOf(x.data(), static_cast<uint32_t>(x.size()), y.data(),
                     static_cast<uint32_t>(y.size()));
}
