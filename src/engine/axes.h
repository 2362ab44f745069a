// The axes turn: a configuration turned to its principal axes, and the sign
// rule of every axis the engine makes.
#ifndef QUORVEL_ENGINE_AXES_H
#define QUORVEL_ENGINE_AXES_H

#include "toolkit/toolkit.h"

#include <cstdint>

// Turns an N x k column-major configuration to its principal axes: centred,
// rotated so that axis 1 carries the most variance, each axis signed so that
// its largest absolute coordinate (the first such on a tie) is positive, and
// scaled so that the root mean square distance from the centroid is 1.
void RotateToPrincipalAxes(double* points, uint32_t numPoints, uint32_t k);

// Signs a column so that its coordinate of largest magnitude (the first such
// on a tie) is positive: eigenvectors carry no sign of their own.
void SignAxis(double* column, uint32_t numPoints);

#endif  // QUORVEL_ENGINE_AXES_H
