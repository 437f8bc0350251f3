/*
 * Hands each PCRE object to its own PCRE release function.
 */
#include "engine/pcre_owners.h"

#include <pcre.h>

namespace regex_ext {

void pcre_code_release::operator()(real_pcre* code) const noexcept { pcre_free(code); }

// Plain pcre_free here would leave any JIT code allocated.
void pcre_study_release::operator()(pcre_extra* study) const noexcept { pcre_free_study(study); }

void pcre_jit_stack_release::operator()(real_pcre_jit_stack* stack) const noexcept {
  pcre_jit_stack_free(stack);
}

}  // namespace regex_ext
