/*
 * Reduces each workload's per-round timings to medians and verdicts, then writes them as two
 * console tables and one JSON document. All three outputs pass through derive(), and the two that
 * show peers also share fastest_peer() and peer_note(), so a figure or verdict can't differ
 * between them. Nothing is cached or kept between calls: each output recomputes from the
 * workload_figures it is handed. A workload with a failure text gets its reason in the first
 * table, no rows in the peers table, and a full JSON entry whose verdicts are forced to false.
 */
#include "bench_report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace regex_bench {
namespace {

// The targets the figures are read against: regex() may add to the floor at
// most the engine's own time, 10% more for noise, and 40 ns; on W0, whose
// match fails at the first byte, it may take at most 1.5 times the floor.
constexpr double engine_factor = 1.10;
constexpr double engine_slack_ns = 40;
// Compared with the workload's id, so giving that workload another id silently drops the target
// from both the console and the JSON.
constexpr std::string_view floor_target_workload = "W0";
constexpr double floor_target_ratio = 1.5;
// Characters of the table column, "lines×100k rules" the widest.
constexpr std::size_t table_width = 16;

// Times are nanoseconds per row; the ratios have no unit.
struct derived {
  double floor, regex, engine;
  double ratio;            // regex / floor, of the medians
  double lowest, highest;  // regex / floor within one round, over the rounds
  double added;            // regex - floor
  double budget;           // what regex may add
  bool within_budget;
};

// The ratio divides two medians and is not the median of the per-round ratios. With no timings
// every figure comes out as 0, and within_budget is then true because 0 is under the 40 ns slack,
// so callers must look at the failure text as well.
derived derive(const workload_figures& w) {
  derived d{};
  d.floor = median(w.floor_ns);
  d.regex = median(w.regex_ns);
  d.engine = median(w.engine_ns);
  d.ratio = d.floor > 0 ? d.regex / d.floor : 0;
  // Starts above any real ratio so that the first round replaces it; highest starts at 0 from the
  // braces above.
  d.lowest = 1e300;
  // Entry r of both vectors comes from the same round, so each ratio compares timings taken close
  // together. The shorter vector ends the loop.
  for (std::size_t r = 0; r < w.regex_ns.size() && r < w.floor_ns.size(); ++r) {
    const double ratio = w.regex_ns[r] / w.floor_ns[r];
    d.lowest = std::min(d.lowest, ratio);
    d.highest = std::max(d.highest, ratio);
  }
  // No round was paired, so lowest still holds its starting value; the range then prints as
  // 0.00-0.00.
  if (d.highest == 0) d.lowest = 0;
  d.added = d.regex - d.floor;
  // With a floor of 50, regex at 190 and an engine of 100 ns, 140 ns were added against a budget
  // of 1.10 * 100 + 40 = 150, which is within it.
  d.budget = engine_factor * d.engine + engine_slack_ns;
  d.within_budget = d.added <= d.budget;
  return d;
}

// The median of the fastest peer that counted as regex() did: a peer that
// answers no match for what it cannot read may look fast for doing less.
// When none agreed, the fastest of those that ran; 0 when none ran.
struct fastest {
  double ns = 0;
  bool agrees = false;
};

// Skipped peers have no timings, and their median of 0 would otherwise pass for the fastest.
fastest fastest_peer(const workload_figures& w) {
  fastest best;
  for (const peer_figures& peer : w.peers) {
    if (!peer.skipped.empty()) continue;
    const double ns = median(peer.ns);
    const bool agrees = peer.matches == w.matches;
    // An ns of 0 means no peer has been taken yet. Agreement outranks speed: given A at 50 ns with
    // another count, then B at 80 and C at 70 that both agree, A is taken first, B replaces it for
    // agreeing, and C replaces B for being faster.
    if (best.ns == 0 || agrees > best.agrees || (agrees == best.agrees && ns < best.ns)) {
      best = {ns, agrees};
    }
  }
  return best;
}

// A reference of 0 stands for no figure, either a floor without timings or no peer that ran, and
// gives a dash instead of a division by zero.
std::string ratio_to(double ns, double reference) {
  char text[32];
  if (reference <= 0) return "-";
  std::snprintf(text, sizeof text, "%.2fx", ns / reference);
  return text;
}

std::string peer_note(const workload_figures& w, const peer_figures& peer) {
  std::string note = peer.note;
  if (peer.matches != w.matches) {
    // The std::string around the literal is needed: without it the + would have two character
    // pointers as operands.
    note += (note.empty() ? "" : "; ") + std::string("count differs from regex()'s ") +
            std::to_string(w.matches);
  }
  return note;
}

bool has_floor_target(const workload_figures& w) { return w.id == floor_target_workload; }

// printf pads by bytes; a pattern such as straße|café needs padding by
// characters to keep the columns straight.
std::string padded(const std::string& text, std::size_t width) {
  std::size_t characters = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are left out, so every character counts
  // once. The pattern straße|café is 13 bytes but 11 characters, and at width 24 gets 13 spaces.
  for (const unsigned char byte : text) characters += (byte & 0xC0) != 0x80;
  // Longer text is returned uncut and pushes its row to the right. The test also keeps the
  // unsigned subtraction from wrapping to a huge length.
  return text + std::string(characters < width ? width - characters : 0, ' ');
}

double per_row(unsigned long long allocations, std::size_t rows) {
  return rows ? static_cast<double>(allocations) / static_cast<double>(rows) : 0;
}

std::string shown_pattern(const workload_figures& w) {
  return w.pattern.empty() ? "(column p)" : w.pattern;
}

// Bytes of 0x80 and above are copied as they are, so non-ASCII patterns stay readable and the
// output is valid UTF-8 only if the input was.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Fixed notation never switches to an exponent, however large the value.
std::string json_number(double value, int decimals = 1) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string json_array(const std::vector<double>& values) {
  std::string out = "[";
  for (std::size_t k = 0; k < values.size(); ++k) out += (k ? ", " : "") + json_number(values[k]);
  return out + "]";
}

}  // namespace

// Takes a copy because it sorts: the caller's vector must stay in round order for derive() to pair
// rounds and for the JSON's per_round arrays.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  // An even count averages the middle two: 10, 20, 30, 40 gives 25.
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void print_report(const run_facts& facts, const std::vector<workload_figures>& workloads) {
  std::printf("\nregex() per row: median of %d rounds, ns/row; %u cores; %s\n", facts.rounds,
              facts.cores, facts.cpu.c_str());
  std::printf("SQLite %s, PCRE %s, scale %g, %s\n", facts.sqlite_version.c_str(),
              facts.pcre_version.c_str(), facts.scale, facts.regex_extension.c_str());
  std::printf("budget = %.2f x engine + %.0f ns; 'ok' when regex - floor <= budget\n\n",
              engine_factor, engine_slack_ns);
  std::printf("id  %s %s %7s %7s %8s %8s %8s %8s %13s %8s %8s %4s %11s\n",
              padded("pattern", 24).c_str(), padded("table", table_width).c_str(), "rows",
              "matches", "floor", "regex", "engine", "x floor", "rounds range", "added", "budget",
              "ok", "allocs/row");
  for (const workload_figures& w : workloads) {
    if (!w.failure.empty()) {
      std::printf("%-3s %s %s FAILED: %s\n", w.id.c_str(), padded(shown_pattern(w), 24).c_str(),
                  padded(w.table, table_width).c_str(), w.failure.c_str());
      continue;
    }
    const derived d = derive(w);
    char range[32];
    // Formatted separately so that both numbers can be padded as one column.
    std::snprintf(range, sizeof range, "%.2f-%.2f", d.lowest, d.highest);
    std::printf("%-3s %s %s %7zu %7lld %8.1f %8.1f %8.1f %7.2fx %13s %8.1f %8.1f %4s %.3f/%.3f\n",
                w.id.c_str(), padded(shown_pattern(w), 24).c_str(),
                padded(w.table, table_width).c_str(), w.rows, w.matches, d.floor, d.regex, d.engine,
                d.ratio, range, d.added, d.budget, d.within_budget ? "yes" : "NO",
                per_row(w.floor_allocations, w.rows), per_row(w.regex_allocations, w.rows));
  }
  std::printf(
      "\n(x floor = regex / floor; rounds range = that ratio's lowest and highest in one"
      " round; allocs/row = floor/regex heap allocations per row)\n");
  for (const workload_figures& w : workloads) {
    if (w.failure.empty() && has_floor_target(w)) {
      const derived d = derive(w);
      std::printf("%s: regex / floor = %.2fx against the target of %.2fx: %s\n", w.id.c_str(),
                  d.ratio, floor_target_ratio, d.ratio <= floor_target_ratio ? "met" : "NOT MET");
    }
    // Outside the failure test, so a failed workload still reports its stopped matches.
    if (w.stopped_by_limit > 0) {
      std::printf("%s: the engine's limits stopped %lld matches (counted as no match)\n",
                  w.id.c_str(), w.stopped_by_limit);
    }
  }
  std::printf("peak RSS %ld KiB (getrusage); its growth during each workload's timed rounds, KiB:",
              facts.peak_rss_kib);
  for (const workload_figures& w : workloads)
    std::printf(" %s %ld", w.id.c_str(), w.rss_growth_kib);
  std::printf("\n");
}

void print_peers_report(const run_facts& facts, const std::vector<workload_figures>& workloads) {
  std::printf("\nregex() and its peers: median of %d rounds, ns/row, scale %g\n", facts.rounds,
              facts.scale);
  for (const std::string& call : facts.peer_calls) std::printf("  %s\n", call.c_str());
  std::printf(
      "x floor = ns / floor; x fastest peer = ns / the ns of the fastest peer whose count is"
      " regex()'s\n(or, marked *, of the fastest of all when no peer's count is) on that"
      " workload\n\n");
  std::printf("id  %s %s %-14s %8s %8s %14s %8s  %s\n", padded("table", table_width).c_str(),
              padded("pattern", 24).c_str(), "contender", "ns/row", "x floor", "x fastest peer",
              "matches", "note");
  for (const workload_figures& w : workloads) {
    if (!w.failure.empty()) continue;  // the table above shows why
    const derived d = derive(w);
    const fastest best = fastest_peer(w);
    // The star marks a reference whose count differs from regex()'s. When no peer ran the result
    // is a plain dash, without a star.
    const auto to_fastest = [&](double ns) {
      return best.agrees || best.ns == 0 ? ratio_to(ns, best.ns) : ratio_to(ns, best.ns) + "*";
    };
    std::printf("%-3s %s %s %-14s %8.1f %8s\n", w.id.c_str(), padded(w.table, table_width).c_str(),
                padded(shown_pattern(w), 24).c_str(), "floor", d.floor, "1.00x");
    // As wide as the id, table and pattern columns with their spaces, 46 characters here, so that
    // contenders line up under the floor's row. It has to change together with the widths in the
    // row above.
    const std::string indent = std::string(3 + 1 + table_width + 1 + 24 + 1, ' ');
    std::printf("%s%-14s %8.1f %8s %14s %8lld\n", indent.c_str(), "regex()", d.regex,
                ratio_to(d.regex, d.floor).c_str(), to_fastest(d.regex).c_str(), w.matches);
    for (const peer_figures& peer : w.peers) {
      if (!peer.skipped.empty()) {
        std::printf("%s%-14s %s\n", indent.c_str(), peer.name.c_str(), peer.skipped.c_str());
        continue;
      }
      const double ns = median(peer.ns);
      const std::string note = peer_note(w, peer);
      std::printf("%s%-14s %8.1f %8s %14s %8lld%s%s\n", indent.c_str(), peer.name.c_str(), ns,
                  ratio_to(ns, d.floor).c_str(), to_fastest(ns).c_str(), peer.matches,
                  note.empty() ? "" : "  ", note.c_str());
    }
  }
}

void write_json(const std::string& path, const run_facts& facts,
                const std::vector<workload_figures>& workloads) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << "{\n  \"machine\": {\"cores\": " << facts.cores << ", \"cpu\": " << json_string(facts.cpu)
      << ", \"sqlite\": " << json_string(facts.sqlite_version)
      << ", \"pcre\": " << json_string(facts.pcre_version) << "},\n"
      << "  \"regex_extension\": " << json_string(facts.regex_extension) << ",\n"
      << "  \"scale\": " << facts.scale << ",\n  \"rounds\": " << facts.rounds << ",\n"
      << "  \"unit\": \"ns per row, medians over the rounds\",\n"
      << "  \"budget\": {\"engine_factor\": " << engine_factor
      << ", \"slack_ns\": " << engine_slack_ns << "},\n"
      << "  \"peak_rss_kib\": " << facts.peak_rss_kib << ",\n";
  // The key is left out altogether when no peers were called.
  if (!facts.peer_calls.empty()) {
    out << "  \"peers\": [";
    for (std::size_t k = 0; k < facts.peer_calls.size(); ++k) {
      out << (k ? ", " : "") << json_string(facts.peer_calls[k]);
    }
    out << "],\n";
  }
  out << "  \"workloads\": [";
  for (std::size_t k = 0; k < workloads.size(); ++k) {
    const workload_figures& w = workloads[k];
    // Failed workloads are derived too, which is why both verdicts below also require an empty
    // failure text.
    const derived d = derive(w);
    out << (k ? ",\n" : "\n") << "    {\"id\": " << json_string(w.id)
        << ", \"pattern\": " << (w.pattern.empty() ? "null" : json_string(w.pattern))
        << ", \"table\": " << json_string(w.table) << ", \"rows\": " << w.rows
        << ", \"matches\": " << w.matches << ", \"engine_matches\": " << w.engine_matches
        << ", \"stopped_by_limit\": " << w.stopped_by_limit
        << ",\n     \"floor_ns\": " << json_number(d.floor)
        << ", \"regex_ns\": " << json_number(d.regex)
        << ", \"engine_ns\": " << json_number(d.engine)
        << ", \"ratio_to_floor\": " << json_number(d.ratio, 3)
        << ", \"added_ns\": " << json_number(d.added)
        << ", \"budget_ns\": " << json_number(d.budget)
        << ", \"within_budget\": " << (w.failure.empty() && d.within_budget ? "true" : "false");
    if (has_floor_target(w)) {
      out << ", \"floor_target_ratio\": " << floor_target_ratio << ", \"floor_target_met\": "
          << (w.failure.empty() && d.ratio <= floor_target_ratio ? "true" : "false");
    }
    out << ",\n     \"allocations_per_run\": {\"floor\": " << w.floor_allocations
        << ", \"regex\": " << w.regex_allocations << "}"
        << ", \"rss_growth_kib\": " << w.rss_growth_kib
        << ",\n     \"per_round\": {\"floor\": " << json_array(w.floor_ns)
        << ", \"regex\": " << json_array(w.regex_ns) << ", \"engine\": " << json_array(w.engine_ns)
        << "}";
    if (!w.peers.empty()) {
      out << ",\n     \"peers\": [";
      for (std::size_t p = 0; p < w.peers.size(); ++p) {
        const peer_figures& peer = w.peers[p];
        out << (p ? ",\n       " : "\n       ") << "{\"name\": " << json_string(peer.name);
        // A skipped peer carries its name and the reason, with no figures that a reader could take
        // for a time of 0.
        if (peer.skipped.empty()) {
          const double ns = median(peer.ns);
          out << ", \"matches\": " << peer.matches << ", \"ns\": " << json_number(ns)
              << ", \"ratio_to_floor\": " << json_number(d.floor > 0 ? ns / d.floor : 0, 3)
              << ", \"per_round\": " << json_array(peer.ns)
              << ", \"note\": " << json_string(peer_note(w, peer));
        } else {
          out << ", \"skipped\": " << json_string(peer.skipped);
        }
        out << "}";
      }
      // When every peer was skipped this writes an ns of 0.0 and count_agrees false.
      const fastest best = fastest_peer(w);
      out << "],\n     \"fastest_peer\": {\"ns\": " << json_number(best.ns)
          << ", \"count_agrees\": " << (best.agrees ? "true" : "false") << "}";
    }
    out << ", \"failure\": " << (w.failure.empty() ? "null" : json_string(w.failure)) << "}";
  }
  out << "\n  ]\n}\n";
  // Output is buffered, so a full disk may show only here. The stream also remembers earlier
  // failed writes, so this one test covers them all; the destructor would close the file without
  // reporting anything.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace regex_bench
