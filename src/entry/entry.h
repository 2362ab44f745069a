// The routines R calls. nMDS_R is the plain run through .C; nmds_run is the
// door of nmds(), through .Call.
#ifndef QUORVEL_ENTRY_ENTRY_H
#define QUORVEL_ENTRY_ENTRY_H

extern "C" void nMDS_R(int* numPoints, int* numValues, double* data, int* dimensions,
                       int* iterations, double* result, int* seed, int* metric);

#endif  // QUORVEL_ENTRY_ENTRY_H
