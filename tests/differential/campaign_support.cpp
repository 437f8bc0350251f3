/*
 * Turns command-line words into campaign settings, works out the answer PCRE should give for a
 * case, and gathers the cases where the library differs. Inputs are shrunk before they are
 * counted, so many failing cases can fall into one entry. Logs filled separately are merged with
 * add, and print then writes the entries to standard output.
 */
#include "campaign_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/utf8_text.h"

namespace regex_campaign {
namespace {

void print_escaped(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      std::printf("\\x%02x", byte);
    } else {
      std::putchar(c);
    }
  }
}

}  // namespace

campaign_settings parse_settings(int argc, char** argv) {
  campaign_settings chosen;
  for (int i = 1; i < argc; i += 2) {
    // Words are read in pairs, so this test must come before argv[i + 1] is parsed.
    if (i + 1 == argc) {
      std::fprintf(stderr, "option %s without a value\n", argv[i]);
      std::exit(2);
    }
    const unsigned long value = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--cases") == 0) {
      chosen.cases = value;
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      chosen.seed = value;
    } else if (std::strcmp(argv[i], "--jobs") == 0) {
      // run_cases steps through the cases by this number and starts as many threads, so zero would
      // run nothing.
      chosen.jobs = value == 0 ? 1 : static_cast<unsigned>(value);
    } else if (std::strcmp(argv[i], "--show") == 0) {
      chosen.show = static_cast<unsigned>(value);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      std::exit(2);
    }
  }
  return chosen;
}

bool all_ascii(std::string_view text) noexcept {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string repaired(const std::string& host_text) {
  return regex_ext::text_to_utf8(regex_ext::utf8_to_text(host_text.c_str()));
}

std::string raw_answer(raw_engines& engines, bool compiled, const std::string& engine_text) {
  // Tested before compiled: an empty text gives "0" even for a pattern that failed to compile.
  if (engine_text.empty()) return "0";
  if (!compiled) return "error";
  return engines.run_interpreter(engine_text).matched() ? "1" : "0";
}

bool same(const std::string& library, const std::string& raw) {
  return raw == "error" ? library.starts_with("error: ") : library == raw;
}

void difference_log::record(const std::string& kind, const reproduction& input,
                            const std::function<bool(const reproduction&)>& still_fails) {
  ++count_;
  const reproduction shrunk = minimize(input, still_fails);
  auto& known = shown_[kind + ": " + shrunk.pattern];
  // A new map entry starts with count 0, so only the first input is kept; the subject is not part
  // of the key.
  if (known.first++ == 0) known.second = shrunk;
}

void difference_log::add(const difference_log& other) {
  count_ += other.count_;
  for (const auto& [key, found] : other.shown_) {
    auto& known = shown_[key];
    // Must precede the addition, which makes the count nonzero: 2 here plus 3 there gives 5 and
    // keeps this log's input.
    if (known.first == 0) known.second = found.second;
    known.first += found.first;
  }
}

void difference_log::print(unsigned show) const {
  unsigned printed = 0;
  for (const auto& [key, found] : shown_) {
    // Entries come in key order, not by count; a show of 0 prints none.
    if (printed++ == show) break;
    std::printf("%lu x %s\n  pattern ", found.first, key.c_str());
    print_escaped(found.second.pattern);
    std::printf("\n  subject ");
    print_escaped(found.second.subject);
    std::printf("\n");
  }
}

}  // namespace regex_campaign
