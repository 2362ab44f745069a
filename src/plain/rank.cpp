// mylocal::rank: the warm-start ranking with a workspace of its own.
#include "plain/plain.h"

namespace mylocal {

void rank(const double* values, uint32_t* ranks, uint32_t count) {
  RankWorkspace workspace;
  RankWith(workspace, values, ranks, count);
}

}  // namespace mylocal
