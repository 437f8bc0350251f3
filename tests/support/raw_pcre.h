// Owners of the PCRE objects that tests, fuzz targets and the benchmark make
// when they run PCRE directly, beside the library, to judge it or to time
// it: each object is freed by exactly one owner, with PCRE's own function.
#pragma once

#include <pcre.h>

#include <memory>

namespace regex_test {

struct pcre_code_deleter {
  void operator()(pcre* code) const noexcept { pcre_free(code); }
};
struct pcre_study_deleter {
  void operator()(pcre_extra* study) const noexcept { pcre_free_study(study); }
};
struct pcre_jit_stack_deleter {
  void operator()(pcre_jit_stack* stack) const noexcept { pcre_jit_stack_free(stack); }
};
struct pcre_tables_deleter {
  void operator()(const unsigned char* tables) const noexcept {
    pcre_free(const_cast<unsigned char*>(tables));
  }
};

using raw_code = std::unique_ptr<pcre, pcre_code_deleter>;
using raw_study = std::unique_ptr<pcre_extra, pcre_study_deleter>;
using raw_jit_stack = std::unique_ptr<pcre_jit_stack, pcre_jit_stack_deleter>;
using raw_tables = std::unique_ptr<const unsigned char, pcre_tables_deleter>;

// pcre_compile with the given options (and character tables, where given);
// empty when the pattern does not compile.
inline raw_code compile_raw(const char* pattern, int options,
                            const unsigned char* tables = nullptr) {
  const char* reason = nullptr;
  int offset = 0;
  return raw_code(pcre_compile(pattern, options, &reason, &offset, tables));
}

// pcre_study for the JIT; empty when the study gives nothing.
inline raw_study study_for_jit(const pcre* code) {
  const char* error = nullptr;
  return raw_study(pcre_study(code, PCRE_STUDY_JIT_COMPILE, &error));
}

// Whether the JIT made code for the studied pattern.
inline bool has_jit_code(const pcre* code, const pcre_extra* study) {
  int has_code = 0;
  return study != nullptr && pcre_fullinfo(code, study, PCRE_INFO_JIT, &has_code) == 0 &&
         has_code != 0;
}

}  // namespace regex_test
