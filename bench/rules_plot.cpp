/*
 * Turns benchmark figures into a gnuplot script and pipes it to gnuplot, which writes the SVG. The
 * workloads are first regrouped into one line per contender and join order, each holding median
 * times keyed by the number of rules. The script then sends the settings, one inline data block
 * per line, and a single plot command that refers to those blocks by name. Closing the pipe ends
 * the script and yields the exit status, so success is known only then.
 */
#include "rules_plot.h"

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

namespace regex_bench {
namespace {

// One line of the plot: a contender in one order of the join.
struct series {
  std::string title;
  int colour;
  bool rules_outer;
  std::map<std::size_t, double> ns_by_rules;
};

// Which order a workload joins in: the rules the outer loop, each rule over
// consecutive lines, or the inner, the rule changing on every call.
bool rules_outer(const workload_figures& w) { return w.table.find("rules×") != std::string::npos; }

std::vector<series> series_of(const std::vector<workload_figures>& workloads) {
  std::vector<series> lines;
  auto add = [&](const std::string& contender, int colour, bool outer, std::size_t rules,
                 double ns) {
    // Colour stands in for the contender, so colour and order together identify a line. A second
    // figure for the same line and rule count replaces the earlier one.
    for (series& s : lines) {
      if (s.colour == colour && s.rules_outer == outer) {
        s.ns_by_rules[rules] = ns;
        return;
      }
    }
    const char* order = outer ? "rule kept over lines" : "rule changing every row";
    lines.push_back({contender + ", " + order, colour, outer, {{rules, ns}}});
  };
  std::map<std::string, int> colours;
  auto colour_of = [&](const std::string& contender) {
    // The size is read before the insertion, so the first contender gets 1 and the next new one 2.
    // A known name keeps its number, which gives both orders of a contender one colour.
    return colours.emplace(contender, static_cast<int>(colours.size()) + 1).first->second;
  };
  for (const workload_figures& w : workloads) {
    if (w.rules == 0 || !w.failure.empty()) continue;
    const bool outer = rules_outer(w);
    add("floor", colour_of("floor"), outer, w.rules, median(w.floor_ns));
    add("regex()", colour_of("regex()"), outer, w.rules, median(w.regex_ns));
    for (const peer_figures& peer : w.peers) {
      if (peer.skipped.empty())
        add(peer.name, colour_of(peer.name), outer, w.rules, median(peer.ns));
    }
  }
  return lines;
}

struct pipe_closer {
  void operator()(FILE* pipe) const noexcept { pclose(pipe); }
};

}  // namespace

void plot_rules(const std::string& svg_path, const std::vector<workload_figures>& workloads) {
  const std::vector<series> lines = series_of(workloads);
  if (lines.empty()) throw std::runtime_error("no workload with a table of rules to plot");
  std::unique_ptr<FILE, pipe_closer> gnuplot(popen("gnuplot", "w"));
  if (!gnuplot) throw std::runtime_error("cannot run gnuplot");
  FILE* out = gnuplot.get();
  std::fprintf(out,
               "set terminal svg size 900,640 dynamic font 'sans,12'\n"
               "set output '%s'\n"
               "set logscale xy\n"
               "set xrange [700:140000]\n"
               "set xlabel 'rules joined with log lines'\n"
               "set ylabel 'ns a row (median of the rounds)'\n"
               "set key below maxrows 5\n"
               "set grid\n",
               svg_path.c_str());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::fprintf(out, "$s%zu << EOD\n", k);
    // The map yields rule counts in ascending order, so linespoints joins the points from left to
    // right.
    for (const auto& [rules, ns] : lines[k].ns_by_rules) std::fprintf(out, "%zu %.1f\n", rules, ns);
    std::fprintf(out, "EOD\n");
  }
  std::fprintf(out, "plot ");
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::fprintf(out, "%s$s%zu with linespoints linecolor %d dashtype %d pointtype %d title '%s'",
                 k ? ", " : "", k, lines[k].colour, lines[k].rules_outer ? 2 : 1,
                 lines[k].rules_outer ? 6 : 7, lines[k].title.c_str());
  }
  std::fprintf(out, "\n");
  // release() keeps pipe_closer from closing the pipe a second time. pclose waits for gnuplot to
  // finish; popen only has to start a shell, so a gnuplot that is not installed also surfaces
  // here, as a nonzero status.
  if (pclose(gnuplot.release()) != 0) throw std::runtime_error("gnuplot failed on " + svg_path);
}

}  // namespace regex_bench
