// What the whole library assumes of its build, checked once when it is
// compiled: every result is fixed to the bit by IEEE double arithmetic done
// one rounded operation at a time, and R's integers are read bit for bit as
// the engine's 32-bit unsigned sizes. (The sources themselves live in
// entry/, engine/, place/, toolkit/ and plain/; Makevars lists them.)
#include "toolkit/toolkit.h"

#include <cfloat>
#include <climits>
#include <cstdint>
#include <limits>

#if defined(__FAST_MATH__)
#error "Quorvel's results are fixed to the bit: build it without -ffast-math"
#endif

static_assert(std::numeric_limits<double>::is_iec559 && DBL_MANT_DIG == 53,
              "double must be IEEE-754 binary64");
static_assert(std::numeric_limits<double>::round_style == std::round_to_nearest,
              "double arithmetic must round to nearest");
static_assert(FLT_EVAL_METHOD == 0,
              "each double operation must round to double, with no wider intermediates");
static_assert(std::numeric_limits<double>::has_quiet_NaN &&
                  std::numeric_limits<double>::has_infinity,
              "NaN and infinity must pass through the arithmetic unchanged");
static_assert(CHAR_BIT == 8 && sizeof(double) == 8, "a double must be 8 bytes of 8 bits");
static_assert(sizeof(int) == sizeof(uint32_t),
              "R's integers must be 32 bits, to be read as the engine's uint32_t sizes");
