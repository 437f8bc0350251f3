#include "engine/engine_hooks.h"

#include <pcre.h>

#include <algorithm>
#include <cstdlib>

#include "engine/match_frames.h"
#include "platform/static_tls.h"

namespace regex_ext {
namespace {

// In static TLS, like the stack cache: no thread's first use allocates (or
// can fail to).
REGEX_STATIC_TLS thread_local engine_allocation_scope* current_scope = nullptr;

void* engine_malloc(std::size_t size) {
  void* block = std::malloc(size);
  if (block != nullptr && current_scope != nullptr) current_scope->record(block);
  return block;
}

void engine_free(void* block) {
  if (block != nullptr) {
    for (engine_allocation_scope* scope = current_scope; scope != nullptr; scope = scope->outer()) {
      if (scope->forget(block)) break;
    }
  }
  std::free(block);
}

int ignore_callout(pcre_callout_block*) { return 0; }

// Set when the library loads, before any thread can reach PCRE, and not at
// first use: a first use needs a guard, and a fork() while another thread is
// inside it would leave the child's copy of that guard taken for good.
[[maybe_unused]] const bool hooks_installed = [] {
  pcre_malloc = engine_malloc;
  pcre_free = engine_free;
  pcre_stack_malloc = allocate_match_frame;
  pcre_stack_free = release_match_frame;
  pcre_callout = ignore_callout;
  return true;
}();

}  // namespace

engine_allocation_scope::engine_allocation_scope() noexcept : outer_(current_scope) {
  current_scope = this;
}

engine_allocation_scope::~engine_allocation_scope() {
  current_scope = outer_;
  for (std::size_t i = 0; i < held_; ++i) std::free(blocks_[i]);
}

void engine_allocation_scope::record(void* block) noexcept {
  if (held_ < blocks_.size()) blocks_[held_++] = block;
}

bool engine_allocation_scope::forget(void* block) noexcept {
  const auto end = blocks_.begin() + static_cast<std::ptrdiff_t>(held_);
  const auto at = std::find(blocks_.begin(), end, block);
  if (at == end) return false;
  *at = blocks_[--held_];
  return true;
}

}  // namespace regex_ext
