/*
 * Builds the match's working memory that needs PCRE or the UTF-8 repair, keeping both out of the
 * header.
 */
#include "engine/match_scratch.h"

#include <pcre.h>

#include "engine/engine_settings.h"
#include "text/utf8_text.h"

namespace regex_ext {

match_scratch::match_scratch() noexcept = default;
match_scratch::~match_scratch() = default;

std::string_view match_scratch::engine_subject(const char* host_text, std::size_t host_length) {
  return engine_utf8(host_text, host_length, repaired_subject_);
}

real_pcre_jit_stack* match_scratch::make_jit_stack() noexcept {
  // A failed allocation leaves the owner empty, so the next jit_stack() call tries again.
  jit_stack_.reset(
      pcre_jit_stack_alloc(engine_settings::jit_stack_first, engine_settings::jit_stack_most));
  return jit_stack_.get();
}

}  // namespace regex_ext
