// The JIT tier's account of what machine code holds is never less than what
// the process holds for it: the cache bounds its bytes by that account. The
// code generator maps memory for its upper estimate of the code, in 64 KiB
// chunks, so the sizes that matter are those around a chunk's worth, where
// the estimate passes one chunk and the code takes two.
#include "engine/jit_tier.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/engine_settings.h"
#include "process_memory.h"
#include "raw_pcre.h"
#include "reading/pattern_facts.h"

namespace regex_test {
namespace {

// Alternatives of kinds whose machine code differs in how far the
// generator's estimate runs over it: alternative k is before, k, after.
struct pattern_shape {
  const char* name;
  const char* before;
  const char* after;
};

const pattern_shape shapes[] = {
    {"classes and counts", "w", "[a-z]{2,5}\\d+x"},
    {"optional groups", "(a", ")?b"},
    {"word boundaries and lazy repeats", "\\b", "\\w*?z"},
    {"lazy negated classes", "[^x", "]+?y"},
};

std::string pattern_of(const pattern_shape& shape, int alternatives, int variant) {
  std::string pattern = "(?:";
  for (int k = 0; k < alternatives; ++k) {
    if (k > 0) pattern += '|';
    pattern.append(shape.before).append(std::to_string(k)).append(shape.after);
  }
  return pattern.append(")q").append(std::to_string(variant));
}

struct held_pattern {
  regex_ext::pcre_code_owner code;
  regex_ext::jit_tier tier{true};
};

TEST(jit_tier, counts_at_least_what_the_machine_code_holds) {
  constexpr int patterns_a_size = 100;
  for (const pattern_shape& shape : shapes) {
    // From a few KiB of machine code to some 170 KiB, in steps that do not
    // skip the sizes where the estimate passes a chunk.
    for (int alternatives = 8; alternatives <= 300; alternatives += alternatives < 200 ? 4 : 25) {
      std::vector<held_pattern> held(patterns_a_size);
      for (int variant = 0; variant < patterns_a_size; ++variant) {
        const std::string text = pattern_of(shape, alternatives, variant);
        held[variant].code =
            compile_raw(text.c_str(), regex_ext::engine_settings::regex_compile_options);
        ASSERT_TRUE(held[variant].code) << text;
      }
      const std::size_t before = heap_bytes_in_use() + executable_anonymous_bytes();
      std::size_t counted = 0;
      for (int variant = 0; variant < patterns_a_size; ++variant) {
        const std::string text = pattern_of(shape, alternatives, variant);
        counted +=
            held[variant].tier.start(held[variant].code.get(), regex_ext::read_pattern_facts(text));
      }
      const std::size_t holds = heap_bytes_in_use() + executable_anonymous_bytes() - before;
      ASSERT_GT(counted, 0u) << shape.name << ": the JIT took none of " << alternatives;
      EXPECT_LE(holds, counted) << shape.name << ", " << alternatives << " alternatives";
    }
  }
}

}  // namespace
}  // namespace regex_test
