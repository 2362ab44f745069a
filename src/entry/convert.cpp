// nmds()'s request and result, by name. The request is a named list:
//   n, k, iterations, seed   whole numbers
//   metric                   "pearson" or "euclidean"
//   data                     n x m double matrix, or NULL
//   diss                     n(n-1)/2 doubles, or NULL (then data is needed)
//   start                    "random", "given" or "classical"
//   given                    n x k doubles for start = "given", else NULL
//   control                  converge, window, tolerance, trace_every,
//                            tie_digits, polish, polish_steps,
//                            polish_tolerance, polish_window, rotate
//   progress, every          a function or NULL, and seconds between calls
//   threads                  the run's threads, 1 to 1024 (R decides how many)
#include "entry/convert.h"

#include <cmath>
#include <cstring>

namespace {

// The element of `list` named `name`, or an R error that says it is absent.
SEXP Field(SEXP list, const char* name, const char* where) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  const R_xlen_t count = Rf_xlength(list);
  if (TYPEOF(names) == STRSXP) {
    for (R_xlen_t i = 0; i < count; ++i) {
      if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    }
  }
  Rf_error("nmds_run: %s has no element `%s`", where, name);
}

double Number(SEXP list, const char* name, const char* where) {
  SEXP v = Field(list, name, where);
  if (Rf_xlength(v) != 1) Rf_error("nmds_run: `%s` must be one number", name);
  switch (TYPEOF(v)) {
    case REALSXP:
      return REAL(v)[0];
    case INTSXP:
      if (INTEGER(v)[0] != NA_INTEGER) return INTEGER(v)[0];
      break;
    case LGLSXP:
      if (LOGICAL(v)[0] != NA_LOGICAL) return LOGICAL(v)[0];
      break;
    default:
      break;
  }
  Rf_error("nmds_run: `%s` must be one number", name);
}

// A whole number from 0 to 2^32 - 1.
uint32_t Count(SEXP list, const char* name, const char* where) {
  const double v = Number(list, name, where);
  if (!(v >= 0 && v <= 4294967295.0) || v != std::floor(v)) {
    Rf_error("nmds_run: `%s` must be a whole number from 0 to 2^32 - 1", name);
  }
  return static_cast<uint32_t>(v);
}

bool Flag(SEXP list, const char* name, const char* where) {
  return Number(list, name, where) != 0.0;
}

// One of `choices` (a null-terminated list); its place.
int Choice(SEXP list, const char* name, const char* const* choices) {
  SEXP v = Field(list, name, "the request");
  if (TYPEOF(v) == STRSXP && Rf_xlength(v) == 1 && STRING_ELT(v, 0) != NA_STRING) {
    for (int i = 0; choices[i] != nullptr; ++i) {
      if (std::strcmp(CHAR(STRING_ELT(v, 0)), choices[i]) == 0) return i;
    }
  }
  Rf_error("nmds_run: `%s` is not one of its choices", name);
}

// A double vector of exactly `length` elements, or NULL where `optional`.
double* Doubles(SEXP list, const char* name, double length, bool optional) {
  SEXP v = Field(list, name, "the request");
  if (v == R_NilValue && optional) return nullptr;
  if (TYPEOF(v) != REALSXP || static_cast<double>(Rf_xlength(v)) != length) {
    Rf_error("nmds_run: `%s` must be a double vector of %.0f elements", name, length);
  }
  return REAL(v);
}

const char* const kMetrics[] = {"pearson", "euclidean", nullptr};
const char* const kStarts[] = {"random", "given", "classical", nullptr};
const char* const kEnds[] = {"cap", "converged", "interrupted"};

}  // namespace

RunRequest ReadRequest(SEXP request) {
  if (TYPEOF(request) != VECSXP) Rf_error("nmds_run: the request must be a list");
  RunRequest r;
  const char* top = "the request";
  r.n = Count(request, "n", top);
  r.k = Count(request, "k", top);
  r.iterations = Count(request, "iterations", top);
  r.seed = Count(request, "seed", top);
  r.metric = Choice(request, "metric", kMetrics) == 0 ? kPearson : kEuclidean;
  const double pairs = static_cast<double>(r.n) * (static_cast<double>(r.n) - 1.0) / 2.0;

  SEXP data = Field(request, "data", top);
  if (data != R_NilValue) {
    if (TYPEOF(data) != REALSXP || Rf_xlength(data) % (r.n == 0 ? 1 : r.n) != 0) {
      Rf_error("nmds_run: `data` must be a double matrix of n rows");
    }
    r.data = REAL(data);
    r.m = r.n == 0 ? 0 : static_cast<uint32_t>(Rf_xlength(data) / r.n);
  }
  r.diss = Doubles(request, "diss", pairs, true);
  if (r.data == nullptr && r.diss == nullptr) {
    Rf_error("nmds_run: the request needs `data` or `diss`");
  }

  RunSettings& s = r.settings;
  s.start = static_cast<RunSettings::Start>(Choice(request, "start", kStarts));
  s.given =
      Doubles(request, "given", static_cast<double>(r.n) * r.k, s.start != RunSettings::kGiven);
  SEXP control = Field(request, "control", top);
  if (TYPEOF(control) != VECSXP) Rf_error("nmds_run: `control` must be a list");
  const char* ctl = "`control`";
  s.converge = Flag(control, "converge", ctl);
  s.window = Count(control, "window", ctl);
  s.tolerance = Number(control, "tolerance", ctl);
  s.traceEvery = Count(control, "trace_every", ctl);
  if (s.traceEvery == 0) Rf_error("nmds_run: `trace_every` must be at least 1");
  s.tieDigits = Count(control, "tie_digits", ctl);
  s.polish = Flag(control, "polish", ctl);
  s.polishSteps = Count(control, "polish_steps", ctl);
  s.polishTolerance = Number(control, "polish_tolerance", ctl);
  s.polishWindow = Count(control, "polish_window", ctl);
  s.rotate = Flag(control, "rotate", ctl);

  r.callback = Field(request, "progress", top);
  if (r.callback != R_NilValue && !Rf_isFunction(r.callback)) {
    Rf_error("nmds_run: `progress` must be a function or NULL");
  }
  r.every = Number(request, "every", top);
  r.threads = Count(request, "threads", top);
  if (r.threads < 1 || r.threads > 1024) {
    Rf_error("nmds_run: `threads` must be a whole number from 1 to 1024");
  }
  return r;
}

namespace {

// Fills a named list, one element at a time.
class Named {
 public:
  explicit Named(int size) : size_(size) {
    list_ = PROTECT(Rf_allocVector(VECSXP, size));
    names_ = PROTECT(Rf_allocVector(STRSXP, size));
  }
  void Add(const char* name, SEXP value) {
    PROTECT(value);
    SET_VECTOR_ELT(list_, used_, value);
    SET_STRING_ELT(names_, used_, Rf_mkChar(name));
    ++used_;
    UNPROTECT(1);
  }
  void Add(const char* name, const double* values, size_t count) {
    SEXP v = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(count)));
    if (count > 0) std::memcpy(REAL(v), values, count * sizeof(double));
    Add(name, v);
    UNPROTECT(1);
  }
  void Add(const char* name, double value) { Add(name, Rf_ScalarReal(value)); }
  void Add(const char* name, const char* text) { Add(name, Rf_mkString(text)); }
  // The list, still protected twice: the caller unprotects it.
  SEXP Done() {
    if (used_ != size_) Rf_error("nmds_run: result of %d elements, %d filled", size_, used_);
    Rf_setAttrib(list_, R_NamesSymbol, names_);
    return list_;
  }

 private:
  int size_, used_ = 0;
  SEXP list_, names_;
};

// The result of a call that did not finish: its status alone, "no_memory"
// or "interrupted".
SEXP Unfinished(bool noMemory) {
  Named out(1);
  out.Add("status", noMemory ? "no_memory" : "interrupted");
  SEXP list = out.Done();
  UNPROTECT(2);
  return list;
}

}  // namespace

SEXP BuildResult(Status status, const RunReport* report, const double* rankError, size_t moves,
                 SEXP measured) {
  if (status != Status::kDone) return Unfinished(status == Status::kNoMemory);
  Named out(12);
  out.Add("status", "done");
  out.Add("points", report->points.data(), report->points.size());
  out.Add("goodness", report->goodness.data(), report->goodness.size());
  out.Add("rank_error", rankError, moves);
  out.Add("stress_trace", report->stress.data(), report->stress.size());
  out.Add("polish_trace", report->polish.data(), report->polish.size());
  out.Add("iterations_run", static_cast<double>(report->moves));
  out.Add("best_iteration", static_cast<double>(report->best));
  out.Add("ended", kEnds[report->end]);
  out.Add("stress", report->finalStress);
  out.Add("rho", report->rho);
  out.Add("diss", measured);
  SEXP list = out.Done();
  UNPROTECT(2);
  return list;
}

// ---- nmds_place's request and result. The request is a named list:
//   task                  "place", "measure" or "isotonic"
//   n, k                  the map's points and dimensions
//   metric                "pearson", "euclidean" or "given"
//   points                n x k doubles (place), or NULL
//   reference             n x m doubles the new rows are measured against,
//                         or NULL for given dissimilarities
//   values, count         place: count x m rows, or n x count dissimilarities
//   i, j                  measure: `count` pairs of 0-based rows, integers
//   values, count         isotonic: the values to fit, and only these
//   threads               workers, at least 1
//   curve_diss, curve_fit place: the map's curve, knots ascending, at least one
//   map_stress            place: the map's stress-1, from 0 to below 1
//   settings              neighbours, candidates, trial_steps, max_steps,
//                         tolerance

namespace {

SEXP PlaceField(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  const R_xlen_t count = Rf_xlength(list);
  if (TYPEOF(names) == STRSXP) {
    for (R_xlen_t e = 0; e < count; ++e) {
      if (std::strcmp(CHAR(STRING_ELT(names, e)), name) == 0) return VECTOR_ELT(list, e);
    }
  }
  Rf_error("nmds_place: the request has no element `%s`", name);
}

// A whole number from 0 to `most`.
double PlaceWhole(SEXP list, const char* name, double most) {
  SEXP v = PlaceField(list, name);
  double x = NAN;
  if (Rf_xlength(v) == 1 && TYPEOF(v) == REALSXP) x = REAL(v)[0];
  if (Rf_xlength(v) == 1 && TYPEOF(v) == INTSXP && INTEGER(v)[0] != NA_INTEGER) x = INTEGER(v)[0];
  if (!(x >= 0 && x <= most) || x != std::floor(x)) {
    Rf_error("nmds_place: `%s` must be a whole number from 0 to %.0f", name, most);
  }
  return x;
}

// Exactly `length` elements of R type `type`, or NULL where `optional`.
SEXP PlaceVector(SEXP list, const char* name, int type, double length, bool optional) {
  SEXP v = PlaceField(list, name);
  if (v == R_NilValue && optional) return v;
  if (TYPEOF(v) != type || static_cast<double>(Rf_xlength(v)) != length) {
    Rf_error("nmds_place: `%s` must be a%s vector of %.0f elements", name,
             type == REALSXP ? " double" : "n integer", length);
  }
  return v;
}

const char* const kPlaceTasks[] = {"place", "measure", "isotonic", nullptr};
const char* const kPlaceMetrics[] = {"pearson", "euclidean", "given", nullptr};

int PlaceChoice(SEXP list, const char* name, const char* const* choices) {
  SEXP v = PlaceField(list, name);
  if (TYPEOF(v) == STRSXP && Rf_xlength(v) == 1 && STRING_ELT(v, 0) != NA_STRING) {
    for (int c = 0; choices[c] != nullptr; ++c) {
      if (std::strcmp(CHAR(STRING_ELT(v, 0)), choices[c]) == 0) return c;
    }
  }
  Rf_error("nmds_place: `%s` is not one of its choices", name);
}

}  // namespace

PlaceRequest ReadPlaceRequest(SEXP request) {
  if (TYPEOF(request) != VECSXP) Rf_error("nmds_place: the request must be a list");
  PlaceRequest r;
  const double most = 4503599627370496.0;  // 2^52: any count R can hold
  r.task = static_cast<PlaceRequest::Task>(PlaceChoice(request, "task", kPlaceTasks));
  if (r.task == PlaceRequest::kIsotonic) {
    r.count = static_cast<size_t>(PlaceWhole(request, "count", most));
    const double count = static_cast<double>(r.count);
    r.values = REAL(PlaceVector(request, "values", REALSXP, count, false));
    return r;
  }
  r.n = static_cast<size_t>(PlaceWhole(request, "n", most));
  r.k = static_cast<uint32_t>(PlaceWhole(request, "k", 4294967295.0));
  r.count = static_cast<size_t>(PlaceWhole(request, "count", most));
  r.threads = static_cast<uint32_t>(PlaceWhole(request, "threads", 1024.0));
  if (r.threads < 1) Rf_error("nmds_place: `threads` must be at least 1");
  const int metric = PlaceChoice(request, "metric", kPlaceMetrics);
  r.given = metric == 2;
  r.metric = metric == 0 ? 0 : 1;
  const double n = static_cast<double>(r.n), count = static_cast<double>(r.count);

  SEXP reference = PlaceField(request, "reference");
  if (r.given) {
    if (reference != R_NilValue) {
      Rf_error("nmds_place: `reference` must be NULL for given dissimilarities");
    }
    if (r.task == PlaceRequest::kMeasure) {
      Rf_error("nmds_place: given dissimilarities are not measured");
    }
  } else {
    if (TYPEOF(reference) != REALSXP || r.n == 0 || Rf_xlength(reference) % r.n != 0) {
      Rf_error("nmds_place: `reference` must be a double matrix of n rows");
    }
    const double m = static_cast<double>(Rf_xlength(reference)) / n;
    if (m > 4294967295.0) Rf_error("nmds_place: `reference` has too many columns");
    r.m = static_cast<uint32_t>(m);
    r.reference = REAL(reference);
  }

  if (r.task == PlaceRequest::kMeasure) {
    r.i = INTEGER(PlaceVector(request, "i", INTSXP, count, false));
    r.j = INTEGER(PlaceVector(request, "j", INTSXP, count, false));
    for (size_t e = 0; e < r.count; ++e) {
      if (r.i[e] < 0 || r.j[e] < 0 || static_cast<size_t>(r.i[e]) >= r.n ||
          static_cast<size_t>(r.j[e]) >= r.n) {
        Rf_error("nmds_place: pair %.0f lies outside the %.0f rows", static_cast<double>(e) + 1, n);
      }
    }
    return r;
  }
  if (r.k < 1) Rf_error("nmds_place: `k` must be at least 1");
  if (r.n > 4294967295u) Rf_error("nmds_place: the map has too many points");
  r.points = REAL(PlaceVector(request, "points", REALSXP, n * r.k, false));
  const double per = r.given ? n : static_cast<double>(r.m);
  r.values = REAL(PlaceVector(request, "values", REALSXP, count * per, false));
  SEXP knots = PlaceField(request, "curve_diss");
  if (TYPEOF(knots) != REALSXP) Rf_error("nmds_place: `curve_diss` must be a double vector");
  r.curve = static_cast<size_t>(Rf_xlength(knots));
  if (r.curve == 0) Rf_error("nmds_place: the curve needs at least one knot");
  r.curveDiss = REAL(knots);
  r.curveFit =
      REAL(PlaceVector(request, "curve_fit", REALSXP, static_cast<double>(r.curve), false));
  for (size_t e = 0; e < r.curve; ++e) {
    if (!std::isfinite(r.curveDiss[e]) || !std::isfinite(r.curveFit[e]) ||
        (e > 0 && !(r.curveDiss[e - 1] <= r.curveDiss[e]))) {
      Rf_error("nmds_place: the curve's knots must be finite and ascending");
    }
  }
  r.mapStress = REAL(PlaceVector(request, "map_stress", REALSXP, 1, false))[0];
  if (!(r.mapStress >= 0 && r.mapStress < 1)) {
    Rf_error("nmds_place: `map_stress` must be a number from 0 to below 1");
  }
  SEXP settings = PlaceField(request, "settings");
  if (TYPEOF(settings) != VECSXP) Rf_error("nmds_place: `settings` must be a list");
  PlaceSettings& s = r.settings;
  s.neighbours = static_cast<uint32_t>(PlaceWhole(settings, "neighbours", 4294967295.0));
  s.candidates = static_cast<uint32_t>(PlaceWhole(settings, "candidates", 4294967295.0));
  s.trialSteps = static_cast<uint32_t>(PlaceWhole(settings, "trial_steps", 4294967295.0));
  s.maxSteps = static_cast<uint32_t>(PlaceWhole(settings, "max_steps", 4294967295.0));
  SEXP tolerance = PlaceVector(settings, "tolerance", REALSXP, 1, false);
  s.tolerance = REAL(tolerance)[0];
  if (!(s.tolerance >= 0)) Rf_error("nmds_place: `tolerance` must be a number of at least 0");
  return r;
}

SEXP BuildPlaceResult(PlaceEnd end, SEXP points, SEXP stress, const char* name, SEXP values) {
  if (end != PlaceEnd::kDone) return Unfinished(end == PlaceEnd::kNoMemory);
  const bool one = values != R_NilValue;
  Named out(one ? 2 : 3);
  out.Add("status", "done");
  if (one) {
    out.Add(name, values);
  } else {
    out.Add("points", points);
    out.Add("stress", stress);
  }
  SEXP list = out.Done();
  UNPROTECT(2);
  return list;
}
