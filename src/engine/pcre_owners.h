// Owners of what PCRE hands out for a pattern: its compiled code, its study
// data (which holds the JIT's code) and a JIT stack, each released with
// PCRE's own function for it, exactly once. The engine holds its PCRE objects
// in these, and so does every program that runs PCRE beside the library to
// judge or time it (tests, fuzz targets, the benchmark). PCRE's types are
// named here as pcre.h declares them, without including it, so that
// <pcre.h> stays inside the engine's sources.
#pragma once

#include <memory>

struct real_pcre;            // pcre.h's pcre
struct pcre_extra;           // pcre.h's pcre_extra, which study data is
struct real_pcre_jit_stack;  // pcre.h's pcre_jit_stack

namespace regex_ext {

struct pcre_code_release {
  void operator()(real_pcre* code) const noexcept;
};
struct pcre_study_release {
  void operator()(pcre_extra* study) const noexcept;
};
struct pcre_jit_stack_release {
  void operator()(real_pcre_jit_stack* stack) const noexcept;
};

using pcre_code_owner = std::unique_ptr<real_pcre, pcre_code_release>;
using pcre_study_owner = std::unique_ptr<pcre_extra, pcre_study_release>;
using pcre_jit_stack_owner = std::unique_ptr<real_pcre_jit_stack, pcre_jit_stack_release>;

}  // namespace regex_ext
