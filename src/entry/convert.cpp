// The doors' requests and results, by name, read and built with one set of
// helpers. The requests are named lists:
//
// nmds_run
//   n, k, iterations, seed   whole numbers
//   metric                   "pearson", "euclidean" or a community measure
//                            ("manhattan", "gower", "altGower", "canberra",
//                            "bray", "jaccard", "kulczynski", "chord",
//                            "hellinger", "chisq")
//   data                     n x m double matrix, or NULL
//   sparse                   (optional, with data NULL) list(p, i, x): the
//                            n x m table as a dgCMatrix's compressed columns
//   diss                     n(n-1)/2 doubles, or NULL (then data is needed)
//   start                    "random", "given", "classical" or "ranked"
//   given                    n x k doubles for start = "given", else NULL
//   control                  converge, window, tolerance, trace_every,
//                            tie_digits, polish, polish_steps,
//                            polish_tolerance, polish_window, rotate,
//                            model ("global", "local", "hybrid", "linear"),
//                            threshold, ties ("primary", "secondary"),
//                            stress (1 or 2), weights (n(n-1)/2 finite
//                            non-negative doubles, or NULL)
//   progress, every          a function or NULL, and seconds between calls
//   threads                  the run's threads, 1 to 1024 (R decides how many)
//
// nmds_place
//   n, k                     the map's points and dimensions
//   metric                   a run's measure, or "given"
//   points                   n x k doubles
//   reference                n x m doubles the new rows are measured against,
//                            or NULL for given dissimilarities, or NULL and
//                            sparse_reference those rows, compressed columns
//   values, count            count x m rows, or n x count dissimilarities;
//                            without values, sparse_values: the count x m
//                            rows as compressed columns (as `sparse` above),
//                            or sparse_rows: the same by rows (p of count + 1
//                            offsets, i the columns of each row's entries)
//   threads                  workers, 1 to 1024
//   curve_diss, curve_fit    the map's curve, knots ascending, at least one
//   map_stress               the map's stress-1, from 0 to below 1
//   settings                 neighbours, candidates, trial_steps, max_steps,
//                            tolerance
//
// nmds_measure
//   n                        the rows
//   metric                   a run's measure
//   rows                     n x m doubles, or NULL and then
//   sparse                   the n x m rows as compressed columns
//   i, j                     the pairs: integers, 0-based rows, as many of each
//
// nmds_isotonic
//   values                   the doubles to fit, in their order
//   weights, runs            optional: positive finite weights, one a value,
//                            and runs of values fitted alike (0-based
//                            integers from, to, ..., ascending), or NULL
#include "entry/convert.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// 2^32 - 1 and 2^52: the largest 32-bit size, and any count R can hold.
const double kMost32 = 4294967295.0;
const double kMostCount = 4503599627370496.0;

// One named list of a door's request: the request itself, or a list inside
// it such as a run's `control`. Every error it raises names the door, and
// the inner list where the field was looked for there.
class Fields {
 public:
  Fields(SEXP list, const char* door, const char* inner = nullptr) : list_(list), door_(door) {
    if (inner == nullptr) {
      std::snprintf(where_, sizeof where_, "the request");
    } else {
      std::snprintf(where_, sizeof where_, "`%s`", inner);
    }
    if (TYPEOF(list) != VECSXP) Fail("%s must be a list", where_);
  }

  // Whether the list has an element named `name`.
  bool Has(const char* name) const {
    SEXP names = Rf_getAttrib(list_, R_NamesSymbol);
    if (TYPEOF(names) != STRSXP) return false;
    for (R_xlen_t e = 0; e < Rf_xlength(list_); ++e) {
      if (std::strcmp(CHAR(STRING_ELT(names, e)), name) == 0) return true;
    }
    return false;
  }

  // The list named `name` inside this one.
  Fields List(const char* name) const { return Fields(Get(name), door_, name); }

  // The element named `name`, or an R error that says it is absent.
  SEXP Get(const char* name) const {
    SEXP names = Rf_getAttrib(list_, R_NamesSymbol);
    const R_xlen_t count = Rf_xlength(list_);
    if (TYPEOF(names) == STRSXP) {
      for (R_xlen_t e = 0; e < count; ++e) {
        if (std::strcmp(CHAR(STRING_ELT(names, e)), name) == 0) return VECTOR_ELT(list_, e);
      }
    }
    Fail("%s has no element `%s`", where_, name);
  }

  // One number: a double, or an integer or logical that is not NA.
  double Number(const char* name) const {
    SEXP v = Get(name);
    if (Rf_xlength(v) == 1) {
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
    }
    Fail("`%s` must be one number", name);
  }

  // A whole number from `least` to `most`.
  double Whole(const char* name, double most, double least = 0.0) const {
    const double v = Number(name);
    if (!(v >= least && v <= most) || v != std::floor(v)) {
      Fail("`%s` must be a whole number from %.0f to %.0f", name, least, most);
    }
    return v;
  }

  bool Flag(const char* name) const { return Number(name) != 0.0; }

  // One of `choices` (a null-terminated list); its place.
  int Choice(const char* name, const char* const* choices) const {
    SEXP v = Get(name);
    if (TYPEOF(v) == STRSXP && Rf_xlength(v) == 1 && STRING_ELT(v, 0) != NA_STRING) {
      for (int c = 0; choices[c] != nullptr; ++c) {
        if (std::strcmp(CHAR(STRING_ELT(v, 0)), choices[c]) == 0) return c;
      }
    }
    Fail("`%s` is not one of its choices", name);
  }

  // Exactly `length` elements of R type `type` (REALSXP or INTSXP), or NULL
  // where `optional`.
  SEXP Vector(const char* name, int type, double length, bool optional = false) const {
    SEXP v = Get(name);
    if (v == R_NilValue && optional) return v;
    if (TYPEOF(v) != type || static_cast<double>(Rf_xlength(v)) != length) {
      Fail("`%s` must be a%s vector of %.0f elements", name,
           type == REALSXP ? " double" : "n integer", length);
    }
    return v;
  }
  const double* Doubles(const char* name, double length, bool optional = false) const {
    SEXP v = Vector(name, REALSXP, length, optional);
    return v == R_NilValue ? nullptr : REAL(v);
  }

  // Columns of `rows` rows of doubles: a matrix as R holds it, column by
  // column. Its number of columns, at most 2^32 - 1.
  uint32_t Columns(const char* name, double rows, const double** values) const {
    SEXP v = Get(name);
    const double length = static_cast<double>(Rf_xlength(v));
    if (TYPEOF(v) != REALSXP || std::fmod(length, rows == 0 ? 1 : rows) != 0) {
      Fail("`%s` must be a double matrix of n rows", name);
    }
    const double columns = rows == 0 ? 0 : length / rows;
    if (columns > kMost32) Fail("`%s` has too many columns", name);
    *values = REAL(v);
    return static_cast<uint32_t>(columns);
  }

  // The element named `name`, or NULL where the list has none.
  SEXP Optional(const char* name) const {
    SEXP names = Rf_getAttrib(list_, R_NamesSymbol);
    const R_xlen_t count = Rf_xlength(list_);
    if (TYPEOF(names) == STRSXP) {
      for (R_xlen_t e = 0; e < count; ++e) {
        if (std::strcmp(CHAR(STRING_ELT(names, e)), name) == 0) return VECTOR_ELT(list_, e);
      }
    }
    return R_NilValue;
  }

  // A sparse table of `rows` rows as compressed columns: the list `name`
  // with `p` (integers, 0 first, ascending), `i` (rows from 0, ascending
  // within each column) and `x` (doubles, as many). Its columns, as
  // Columns() counts them; nothing is read where the element is absent.
  uint32_t Sparse(const char* name, double rows, SparseColumns* out) const {
    SEXP v = Optional(name);
    if (v == R_NilValue) return 0;
    const Fields table(v, door_, name);
    SEXP p = table.Get("p"), i = table.Get("i"), x = table.Get("x");
    if (TYPEOF(p) != INTSXP || Rf_xlength(p) < 1 || TYPEOF(i) != INTSXP || TYPEOF(x) != REALSXP ||
        Rf_xlength(i) != Rf_xlength(x)) {
      Fail("`%s` must hold integer `p` and `i` and as many doubles `x`", name);
    }
    const double columns = static_cast<double>(Rf_xlength(p) - 1);
    if (columns > kMost32) Fail("`%s` has too many columns", name);
    const int32_t* pp = INTEGER(p);
    const int32_t* ii = INTEGER(i);
    if (pp[0] != 0 || static_cast<R_xlen_t>(pp[Rf_xlength(p) - 1]) != Rf_xlength(i)) {
      Fail("`%s` has column offsets that do not match its entries", name);
    }
    for (R_xlen_t c = 0; c + 1 < Rf_xlength(p); ++c) {
      if (pp[c + 1] < pp[c]) Fail("`%s` has column offsets that do not ascend", name);
      for (int32_t e = pp[c]; e < pp[c + 1]; ++e) {
        if (ii[e] < 0 || static_cast<double>(ii[e]) >= rows || (e > pp[c] && ii[e] <= ii[e - 1])) {
          Fail("`%s` has rows outside 0 to n - 1, or not ascending in a column", name);
        }
      }
    }
    out->p = pp;
    out->i = ii;
    out->x = REAL(x);
    return static_cast<uint32_t>(columns);
  }

  // An R error that names the door; `format` as printf's.
  [[noreturn]] void Fail(const char* format, ...) const {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Rf_error("%s: %s", door_, text);
  }

 private:
  SEXP list_;
  const char* door_;
  char where_[64];  // the list's own name in a message
};

// The measures by name, in the order of their codes (MetricCode).
const char* const kMetrics[] = {"pearson",   "euclidean", "manhattan", "gower",      "altGower",
                                "canberra",  "bray",      "jaccard",   "kulczynski", "chord",
                                "hellinger", "chisq",     nullptr};
const char* const kPlaceMetrics[] = {
    "pearson", "euclidean",  "manhattan", "gower",     "altGower", "canberra", "bray",
    "jaccard", "kulczynski", "chord",     "hellinger", "chisq",    "given",    nullptr};
const char* const kStarts[] = {"random", "given", "classical", "ranked", nullptr};
const char* const kEnds[] = {"cap", "converged", "interrupted"};
const char* const kModels[] = {"global", "local", "hybrid", "linear", nullptr};
const char* const kTies[] = {"primary", "secondary", nullptr};

int32_t MetricOf(int choice) { return choice < kMetricCount ? choice : kEuclidean; }

}  // namespace

RunRequest ReadRunRequest(SEXP request) {
  const Fields f(request, "nmds_run");
  RunRequest r;
  r.n = static_cast<uint32_t>(f.Whole("n", kMost32));
  r.k = static_cast<uint32_t>(f.Whole("k", kMost32));
  r.iterations = static_cast<uint32_t>(f.Whole("iterations", kMost32));
  r.seed = static_cast<uint32_t>(f.Whole("seed", kMost32));
  r.metric = MetricOf(f.Choice("metric", kMetrics));
  const double n = r.n, pairs = n * (n - 1.0) / 2.0;

  if (f.Get("data") != R_NilValue) r.m = f.Columns("data", n, &r.data);
  if (r.data == nullptr) r.m = f.Sparse("sparse", n, &r.sparse);
  SEXP diss = f.Vector("diss", REALSXP, pairs, true);
  if (diss != R_NilValue) r.diss = REAL(diss);
  if (r.data == nullptr && r.sparse.p == nullptr && r.diss == nullptr) {
    f.Fail("the request needs `data`, `sparse` or `diss`");
  }

  RunSettings& s = r.settings;
  s.start = static_cast<RunSettings::Start>(f.Choice("start", kStarts));
  s.given = f.Doubles("given", n * r.k, s.start != RunSettings::kGiven);
  const Fields control = f.List("control");
  s.converge = control.Flag("converge");
  s.window = static_cast<uint32_t>(control.Whole("window", kMost32));
  s.tolerance = control.Number("tolerance");
  s.traceEvery = static_cast<uint32_t>(control.Whole("trace_every", kMost32));
  if (s.traceEvery == 0) f.Fail("`trace_every` must be at least 1");
  s.tieDigits = static_cast<uint32_t>(control.Whole("tie_digits", kMost32));
  s.polish = control.Flag("polish");
  s.polishSteps = static_cast<uint32_t>(control.Whole("polish_steps", kMost32));
  s.polishTolerance = control.Number("polish_tolerance");
  s.polishWindow = static_cast<uint32_t>(control.Whole("polish_window", kMost32));
  s.rotate = control.Flag("rotate");
  s.switches.model = static_cast<FitSwitches::Model>(control.Choice("model", kModels));
  s.switches.threshold = control.Number("threshold");
  s.switches.secondary = control.Choice("ties", kTies) == 1;
  s.switches.formula = static_cast<uint32_t>(control.Whole("stress", 2, 1));
  s.switches.weights = control.Doubles("weights", pairs, true);
  if (s.switches.weights != nullptr) {
    for (size_t k = 0; k < static_cast<size_t>(pairs); ++k) {
      const double w = s.switches.weights[k];
      if (!(w >= 0.0 && w < HUGE_VAL)) f.Fail("`weights` must be finite and non-negative");
    }
  }

  r.callback = f.Get("progress");
  if (r.callback != R_NilValue && !Rf_isFunction(r.callback)) {
    f.Fail("`progress` must be a function or NULL");
  }
  r.every = f.Number("every");
  r.threads = static_cast<uint32_t>(f.Whole("threads", 1024, 1));
  return r;
}

PlaceRequest ReadPlaceRequest(SEXP request) {
  const Fields f(request, "nmds_place");
  PlaceRequest r;
  r.n = static_cast<size_t>(f.Whole("n", kMost32));
  r.k = static_cast<uint32_t>(f.Whole("k", kMost32, 1));
  r.count = static_cast<size_t>(f.Whole("count", kMostCount));
  r.threads = static_cast<uint32_t>(f.Whole("threads", 1024, 1));
  const int metric = f.Choice("metric", kPlaceMetrics);
  r.given = metric == kMetricCount;
  r.metric = MetricOf(metric);
  const double n = static_cast<double>(r.n), count = static_cast<double>(r.count);

  if (r.given) {
    if (f.Get("reference") != R_NilValue) {
      f.Fail("`reference` must be NULL for given dissimilarities");
    }
  } else {
    if (r.n == 0) f.Fail("`reference` must be a double matrix of n rows");
    if (f.Get("reference") != R_NilValue) {
      r.m = f.Columns("reference", n, &r.reference);
    } else {
      r.m = f.Sparse("sparse_reference", n, &r.sparseReference);
      if (r.sparseReference.p == nullptr)
        f.Fail("the request needs `reference` or `sparse_reference`");
    }
  }
  r.points = f.Doubles("points", n * r.k);
  if (!r.given && f.Optional("values") == R_NilValue && f.Optional("sparse_rows") != R_NilValue) {
    if (f.Sparse("sparse_rows", static_cast<double>(r.m), &r.sparseRows) != r.count) {
      f.Fail("`sparse_rows` must have `count` rows");
    }
  } else if (!r.given && f.Optional("values") == R_NilValue) {
    if (f.Sparse("sparse_values", count, &r.sparseValues) != r.m) {
      f.Fail("`sparse_values` must have the reference's columns");
    }
  } else {
    r.values = f.Doubles("values", count * (r.given ? n : static_cast<double>(r.m)));
  }

  SEXP knots = f.Get("curve_diss");
  if (TYPEOF(knots) != REALSXP) f.Fail("`curve_diss` must be a double vector");
  r.curve = static_cast<size_t>(Rf_xlength(knots));
  if (r.curve == 0) f.Fail("the curve needs at least one knot");
  r.curveDiss = REAL(knots);
  r.curveFit = f.Doubles("curve_fit", static_cast<double>(r.curve));
  for (size_t e = 0; e < r.curve; ++e) {
    if (!std::isfinite(r.curveDiss[e]) || !std::isfinite(r.curveFit[e]) ||
        (e > 0 && !(r.curveDiss[e - 1] <= r.curveDiss[e]))) {
      f.Fail("the curve's knots must be finite and ascending");
    }
  }
  r.mapStress = f.Number("map_stress");
  if (!(r.mapStress >= 0 && r.mapStress < 1)) {
    f.Fail("`map_stress` must be a number from 0 to below 1");
  }

  const Fields settings = f.List("settings");
  PlaceSettings& s = r.settings;
  s.neighbours = static_cast<uint32_t>(settings.Whole("neighbours", kMost32));
  s.candidates = static_cast<uint32_t>(settings.Whole("candidates", kMost32));
  s.trialSteps = static_cast<uint32_t>(settings.Whole("trial_steps", kMost32));
  s.maxSteps = static_cast<uint32_t>(settings.Whole("max_steps", kMost32));
  s.tolerance = settings.Number("tolerance");
  if (!(s.tolerance >= 0)) f.Fail("`tolerance` must be a number of at least 0");
  return r;
}

MeasureRequest ReadMeasureRequest(SEXP request) {
  const Fields f(request, "nmds_measure");
  MeasureRequest r;
  r.n = static_cast<size_t>(f.Whole("n", kMost32));
  r.metric = MetricOf(f.Choice("metric", kMetrics));
  const double n = static_cast<double>(r.n);
  if (f.Get("rows") != R_NilValue) {
    r.m = f.Columns("rows", n, &r.rows);
  } else {
    r.m = f.Sparse("sparse", n, &r.sparse);
    if (r.sparse.p == nullptr) f.Fail("the request needs `rows` or `sparse`");
  }
  SEXP i = f.Get("i");
  if (TYPEOF(i) != INTSXP) f.Fail("`i` must be an integer vector");
  r.count = static_cast<size_t>(Rf_xlength(i));
  r.i = INTEGER(i);
  r.j = INTEGER(f.Vector("j", INTSXP, static_cast<double>(r.count)));
  for (size_t e = 0; e < r.count; ++e) {
    if (r.i[e] < 0 || r.j[e] < 0 || static_cast<size_t>(r.i[e]) >= r.n ||
        static_cast<size_t>(r.j[e]) >= r.n) {
      f.Fail("pair %.0f lies outside the %.0f rows", static_cast<double>(e) + 1, n);
    }
  }
  return r;
}

IsotonicRequest ReadIsotonicRequest(SEXP request) {
  const Fields f(request, "nmds_isotonic");
  SEXP values = f.Get("values");
  if (TYPEOF(values) != REALSXP) f.Fail("`values` must be a double vector");
  IsotonicRequest r;
  r.count = static_cast<size_t>(Rf_xlength(values));
  r.values = REAL(values);
  const double count = static_cast<double>(r.count);
  if (f.Has("weights")) {
    r.weights = f.Doubles("weights", count, true);
    for (size_t e = 0; r.weights != nullptr && e < r.count; ++e) {
      if (!(r.weights[e] > 0.0 && r.weights[e] < HUGE_VAL)) {
        f.Fail("`weights` must be positive and finite");
      }
    }
  }
  if (f.Has("runs") && f.Get("runs") != R_NilValue) {
    SEXP runs = f.Get("runs");
    if (TYPEOF(runs) != INTSXP || Rf_xlength(runs) % 2 != 0) {
      f.Fail("`runs` must be an integer vector of pairs from, to");
    }
    r.runs = INTEGER(runs);
    r.runCount = static_cast<size_t>(Rf_xlength(runs));
    int32_t last = 0;
    for (size_t q = 0; q < r.runCount; q += 2) {
      if (r.runs[q] < last || r.runs[q + 1] <= r.runs[q] ||
          static_cast<double>(r.runs[q + 1]) > count) {
        f.Fail("`runs` must be ascending runs within the values");
      }
      last = r.runs[q + 1];
    }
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
  // The list, no longer protected: return it straight to R.
  SEXP Done() {
    if (used_ != size_) Rf_error("a door's result of %d elements has %d filled", size_, used_);
    Rf_setAttrib(list_, R_NamesSymbol, names_);
    UNPROTECT(2);
    return list_;
  }

 private:
  int size_, used_ = 0;
  SEXP list_, names_;
};

// The result of a call that did not finish: its status alone, "no_memory"
// or "interrupted".
SEXP Unfinished(Status status) {
  Named out(1);
  out.Add("status", status == Status::kNoMemory ? "no_memory" : "interrupted");
  return out.Done();
}

}  // namespace

SEXP BuildRunResult(Status status, const RunReport* report, const double* rankError, size_t moves,
                    SEXP measured) {
  if (status != Status::kDone) return Unfinished(status);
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
  return out.Done();
}

SEXP BuildPlaceResult(Status status, SEXP points, SEXP stress) {
  if (status != Status::kDone) return Unfinished(status);
  Named out(3);
  out.Add("status", "done");
  out.Add("points", points);
  out.Add("stress", stress);
  return out.Done();
}

SEXP BuildValuesResult(Status status, const char* name, SEXP values) {
  if (status != Status::kDone) return Unfinished(status);
  Named out(2);
  out.Add("status", "done");
  out.Add(name, values);
  return out.Done();
}
