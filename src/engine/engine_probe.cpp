/*
 * Keeps one set of counters per thread, so counting needs no lock and a reader sees just what its
 * own thread counted.
 */
#include "engine/engine_probe.h"

#include "platform/static_tls.h"

namespace regex_ext {
namespace {

REGEX_STATIC_TLS thread_local engine_answers counted_on_this_thread{};

}  // namespace

void count_answer(answerer who) noexcept {
  switch (who) {
    case answerer::prefilter:
      ++counted_on_this_thread.prefilter;
      return;
    case answerer::interpreter:
      ++counted_on_this_thread.interpreter;
      return;
    case answerer::jit:
      ++counted_on_this_thread.jit;
      return;
    case answerer::uncompiled_prefilter:
      ++counted_on_this_thread.uncompiled_prefilter;
      return;
  }
}

engine_answers answers_on_this_thread() noexcept { return counted_on_this_thread; }

}  // namespace regex_ext

// Writes a copy into the caller's struct, so counted must point to one; later counting leaves that
// copy unchanged.
void regex_engine_answers(regex_ext::engine_answers* counted) noexcept {
  *counted = regex_ext::answers_on_this_thread();
}
