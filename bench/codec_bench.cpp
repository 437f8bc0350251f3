// Micro-benchmarks of the text bridge: decoding host UTF-8 to internal text,
// encoding it back, and both, over subjects shaped like the per-row
// benchmark's (120-byte log lines, 1 KB paragraphs, ASCII, mixed, ill-formed).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "text/utf8_text.h"

namespace {

struct sample {
  const char* name;
  std::string bytes;
};

std::string repeated(std::string_view piece, std::size_t length) {
  std::string out;
  while (out.size() < length) out += piece;
  out.resize(length);
  return out;
}

// Cut only at a piece boundary, so that the mixed samples stay well-formed.
std::string repeated_whole(std::string_view piece, std::size_t length) {
  std::string out;
  while (out.size() + piece.size() <= length) out += piece;
  return out;
}

const sample samples[] = {
    {"ascii_120", repeated("2024-03-17T12:34:56.789Z INFO [db-12] request 48213 queued ", 120)},
    {"mixed_120", repeated_whole("café Straße 東京 naïve request ", 120)},
    {"ill_formed_120", repeated_whole("request \xFF queued \xC0\xAF done \xED\xA0\x80 ", 120)},
    {"ascii_1024", repeated("the river ran past the old stone house in winter. ", 1024)},
    {"mixed_1024", repeated_whole("café Straße 東京 naïve request ", 1024)},
};

void decode(benchmark::State& state, const sample& s) {
  for (auto _ : state) benchmark::DoNotOptimize(regex_ext::utf8_to_text(s.bytes.c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(s.bytes.size()));
}

void encode(benchmark::State& state, const sample& s) {
  const regex_ext::text units = regex_ext::utf8_to_text(s.bytes.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(regex_ext::text_to_utf8(units));
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(s.bytes.size()));
}

// What the straightforward path does to every subject before the match.
void round_trip(benchmark::State& state, const sample& s) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(regex_ext::text_to_utf8(regex_ext::utf8_to_text(s.bytes.c_str())));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(s.bytes.size()));
}

struct codec_step {
  const char* name;
  void (*run)(benchmark::State&, const sample&);
};

constexpr codec_step steps[] = {{"decode", decode}, {"encode", encode}, {"round_trip", round_trip}};

// One benchmark per step and sample, named like decode/ascii_120.
const bool registered = [] {
  for (const codec_step& step : steps) {
    for (const sample& s : samples) {
      benchmark::RegisterBenchmark((std::string(step.name) + "/" + s.name).c_str(), step.run, s);
    }
  }
  return true;
}();

}  // namespace
