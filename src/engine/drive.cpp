// Drive: a whole run, from its start to its result.
#include "engine/run.h"
#include "engine/axes.h"
#include "engine/classical.h"
#include "engine/fit.h"
#include "engine/polish.h"
#include "engine/switched.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Remembers a "stop" from the caller's monitor, so that every phase after it
// is skipped and the run can say it was interrupted.
class Gate : public Monitor {
 public:
  explicit Gate(Monitor* outer) : outer_(outer) {}
  bool Proceed() override {
    if (stopped_) return false;
    if (outer_ != nullptr && !outer_->Proceed()) stopped_ = true;
    return !stopped_;
  }
  void Report(Phase phase, uint32_t done, double stress) override {
    if (outer_ != nullptr) outer_->Report(phase, done, stress);
  }
  bool stopped() const { return stopped_; }

 private:
  Monitor* outer_;
  bool stopped_ = false;
};

// Lends the record a checkpoint for as long as the run lasts.
class Lend {
 public:
  Lend(nMDS& record, Checkpoint* check) : record_(record), before_(record.checkpoint) {
    record.checkpoint = check;
  }
  ~Lend() { record_.checkpoint = before_; }

 private:
  nMDS& record_;
  Checkpoint* before_;
};

// Measures the stress of each configuration the schedule reaches, keeps the
// best one and decides when to stop.
class Convergence : public IterationObserver {
 public:
  Convergence(const MonotoneFit& fit, const RunSettings& settings, Gate& gate, RunReport& report,
              const SwitchedFit* switched = nullptr)
      : fit_(fit), settings_(settings), gate_(gate), report_(report), switched_(switched) {}

  bool Measured(nMDS& record, uint32_t t) override {
    // Without the stopping rule nothing needs every stress, and measuring it
    // costs a good part of an iteration: the trace then samples it.
    if (settings_.converge || t % settings_.traceEvery == 0) {
      Note(record, t);
    } else {
      report_.stress.push_back(kNaN);
      leastSoFar_.push_back(least_);
    }
    if (!gate_.Proceed()) return false;
    if (settings_.converge && t >= settings_.window) {
      const double before = leastSoFar_[t - settings_.window];
      // Also true when the stress is NaN: nothing is improving then.
      if (!(before - least_ > settings_.tolerance * before)) {
        converged_ = true;
        return false;
      }
    }
    return true;
  }

  // The stress of the configuration after t moves.
  void Note(nMDS& record, uint32_t t) {
    const double stress = switched_ != nullptr ? switched_->Stress(record)
                                               : fit_.Stress(record, record.rankWorkspace);
    report_.stress.push_back(stress);
    if (settings_.converge && (t == 0 || stress < least_ || std::isnan(least_))) {
      least_ = stress;
      report_.best = t;
      kept_ = Flatten(record.positions, record.dimensions);
    }
    if (!settings_.converge) report_.best = t;
    leastSoFar_.push_back(least_);
    gate_.Report(Monitor::kIterating, t, stress);
  }

  bool converged() const { return converged_; }
  const std::vector<double>& kept() const { return kept_; }

 private:
  const MonotoneFit& fit_;
  const RunSettings& settings_;
  Gate& gate_;
  RunReport& report_;
  const SwitchedFit* switched_;
  double least_ = kNaN;
  std::vector<double> leastSoFar_;
  std::vector<double> kept_;
  bool converged_ = false;
};

// The run's start configuration, drawn, given or by classical scaling of the
// input; false when the gate said stop during the scaling.
bool MakeStart(nMDS& record, const RunSettings& settings, Gate& gate) {
  switch (settings.start) {
    case RunSettings::kDrawn:
      record.DrawStart();
      return true;
    case RunSettings::kGiven:
      record.SetStart(settings.given);
      return true;
    case RunSettings::kClassical:
    case RunSettings::kRanked:
      break;
  }
  const uint32_t n = record.numPoints, k = record.dimensions;
  std::vector<double> start(static_cast<size_t>(n) * k);
  const bool pearson = record.metric == kPearson;
  // Principal components give classical scaling of the run's two measures
  // alone; a community measure's pairs are scaled as given ones.
  bool done = settings.start == RunSettings::kClassical && record.data != nullptr &&
              record.measure == kPearson && record.sparse == nullptr &&
              ClassicalFromData(record.data, n, record.numValues, k, pearson, start.data());
  if (!done) {
    // The embedded distances are not needed before the first iteration, so
    // their array serves as scratch.
    done = ClassicalFromPairs(record.inputDistances, n, k,
                              pearson && record.measure == kPearson &&
                                  (record.data != nullptr || record.sparse != nullptr),
                              record.embeddedDistances, start.data(), &gate, record.pool);
    if (!done) return false;
  }
  record.SetStart(start.data());
  return true;
}

// The pairs' weights as a run takes them: a weight of 0 turns its pair's
// dissimilarity into NaN, in a copy the record reads for as long as the run
// lasts, and the pair then moves as a NaN one does (weight 1). Weights go
// on to the fit and the moves only where some other one is not 1.
class Weighing {
 public:
  Weighing(nMDS& record, FitSwitches& switches) : record_(record), before_(record.inputDistances) {
    const double* w = switches.weights;
    if (w == nullptr) return;
    const size_t pairs = PairCount(record.numPoints);
    bool zero = false, weighted = false;
    for (size_t k = 0; k < pairs; ++k) {
      if (std::isnan(before_[k])) continue;
      zero |= w[k] == 0.0;
      weighted |= w[k] != 0.0 && w[k] != 1.0;
    }
    if (zero) {
      masked_.assign(before_, before_ + pairs);
      for (size_t k = 0; k < pairs; ++k) {
        if (w[k] == 0.0) masked_[k] = kNaN;
      }
      record.inputDistances = masked_.data();
    }
    if (weighted) {
      moves_.assign(w, w + pairs);
      for (size_t k = 0; k < pairs; ++k) {
        if (std::isnan(record.inputDistances[k])) moves_[k] = 1.0;
      }
      record.moveWeights = moves_.data();
    } else {
      switches.weights = nullptr;
    }
  }
  ~Weighing() {
    record_.inputDistances = before_;
    record_.moveWeights = nullptr;
  }
  Weighing(const Weighing&) = delete;
  Weighing& operator=(const Weighing&) = delete;

 private:
  nMDS& record_;
  double* before_;
  std::vector<double> masked_, moves_;
};

// The ranked start (RunSettings::kRanked), once the input is ranked and the
// fit knows its tie runs: classical scaling of the square roots of the
// ranks, each tie run at the mean of its ranks, NaN where the value is NaN.
// The ranks undo the bend of a measure and their roots spread the small
// ones, where a classical start of the values themselves can settle in a
// basin above the best.
bool MakeRankedStart(nMDS& record, const MonotoneFit& fit, Gate& gate) {
  const uint32_t n = record.numPoints, k = record.dimensions;
  const size_t pairs = PairCount(n);
  std::vector<double> root(pairs);
  for (size_t r = 0; r < pairs; ++r) root[r] = r < fit.usable ? static_cast<double>(r) : kNaN;
  for (size_t q = 0; q + 1 < fit.tieRuns.size(); q += 2) {
    const uint32_t from = fit.tieRuns[q], to = fit.tieRuns[q + 1];
    const double mean = (static_cast<double>(from) + static_cast<double>(to - 1)) / 2.0;
    for (uint32_t r = from; r < to; ++r) root[r] = mean;
  }
  for (double& v : root) v = std::sqrt(v);
  std::vector<double> values(pairs);
  for (size_t p = 0; p < pairs; ++p) values[p] = root[record.inputRanks[p]];
  std::vector<double>().swap(root);
  std::vector<double> start(static_cast<size_t>(n) * k);
  if (!ClassicalFromPairs(values.data(), n, k, false, record.embeddedDistances, start.data(), &gate,
                          record.pool)) {
    return false;
  }
  record.SetStart(start.data());
  return true;
}

}  // namespace

RunReport Drive(nMDS& record, const RunSettings& settings, Monitor* monitor) {
  RunReport report;
  Gate gate(monitor);
  // The gate as the steps' checkpoint: a stop it gives is remembered there.
  const Lend lent(record, &gate);
  // From the classical start, the default, tied distances keep their
  // previous order, which the bucket ranking keeps, where the plain rule
  // needs a comparison sort of every pair whenever two distances are equal
  // (nearly every iteration past 10,000 points). From a drawn or given start
  // the schedule is the plain run's, tied distances and all. Equal input
  // dissimilarities likewise keep their index order from the classical
  // start, where the plain rule would sort every pair behind a single tie.
  const bool ranked = settings.start == RunSettings::kRanked;
  record.embeddedTies =
      settings.start == RunSettings::kClassical || ranked ? Ties::kWarm : Ties::kSort;
  record.inputTies = record.embeddedTies;
  FitSwitches switches = settings.switches;
  const Weighing weighing(record, switches);
  gate.Report(Monitor::kStart, 0, kNaN);
  if ((!ranked && !MakeStart(record, settings, gate)) || !record.RankInput()) {
    report.end = RunReport::kInterrupted;
    return report;
  }
  const MonotoneFit fit(record, settings.tieDigits);
  if (gate.stopped() || (ranked && !MakeRankedStart(record, fit, gate))) {
    report.end = RunReport::kInterrupted;
    return report;
  }

  std::unique_ptr<SwitchedFit> switched;
  if (!switches.Plain()) switched.reset(new SwitchedFit(record, switches, settings.tieDigits));
  Convergence watch(fit, settings, gate, report, switched.get());
  report.moves = record.Iterate(&watch);
  if (gate.stopped()) {
    report.end = RunReport::kInterrupted;
    return report;
  }
  if (watch.converged()) {
    report.end = RunReport::kConverged;
  } else {
    // The schedule ran out: measure the configuration it ended with. Both
    // fits measure its distances themselves, so the embedded distances and
    // their ranks are not made for it.
    watch.Note(record, report.moves);
  }
  if (settings.converge && report.best != report.moves) {
    Unflatten(watch.kept(), record.dimensions, record.positions);
  }

  // The schedule is done with the embedded distances and ranks: the polish
  // and the figures take them, and the rank workspace, as their scratch.
  const FitScratch scratch{record.embeddedDistances, record.embeddedRanks, &record.rankWorkspace};
  if (settings.polish && record.numPoints > 2 && record.dimensions > 0) {
    if (switched != nullptr) {
      SwitchedPolish(*switched, record, settings.polishSteps, settings.polishTolerance,
                     settings.polishWindow, &gate, &report.polish);
    } else {
      Polish(fit, record, scratch, settings.polishSteps, settings.polishTolerance,
             settings.polishWindow, &gate, &report.polish);
    }
    if (gate.stopped()) {
      report.end = RunReport::kInterrupted;
      return report;
    }
  }
  report.goodness.resize(record.numPoints);
  const MonotoneFit::Figures figures = fit.Final(record, report.goodness.data(), scratch);
  if (gate.stopped()) {
    report.end = RunReport::kInterrupted;
    return report;
  }
  report.finalStress = figures.stress;
  if (switched != nullptr) {
    report.finalStress = switched->Evaluate(Flatten(record.positions, record.dimensions),
                                            record.dimensions, nullptr, report.goodness.data());
  }
  report.rho = figures.rho;
  // The result last, so the figures are those of the configuration unturned.
  report.points.resize(static_cast<size_t>(record.numPoints) * record.dimensions);
  record.Output(report.points.data());
  if (settings.rotate) {
    RotateToPrincipalAxes(report.points.data(), record.numPoints, record.dimensions);
  }
  return report;
}
