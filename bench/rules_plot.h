// The plot of ns a row against the number of rules joined with log lines, for
// the floor, regex() and each peer, in both orders of the join, drawn by
// gnuplot as SVG.
#pragma once

#include <string>
#include <vector>

#include "bench_report.h"

namespace regex_bench {

// Plots the workloads that join a table of rules; throws std::runtime_error
// when there are none or gnuplot fails.
void plot_rules(const std::string& svg_path, const std::vector<workload_figures>& workloads);

}  // namespace regex_bench
