// Where PCRE's interpreter keeps its recursion. The library's PCRE is built
// with NO_RECURSE: each level of a match is a frame PCRE asks for through
// pcre_stack_malloc, not a recursion on the C stack, so how deep a match may
// go does not depend on the calling thread's stack, and is the same on every
// thread. The frames of one match come from an arena the match owns, and the
// depth is bounded so that they never exceed a budget of bytes a call
// (engine_settings::match_frame_budget).
#pragma once

#include <cstddef>

namespace regex_ext {

// The recursion limit (pcre_extra's match_limit_recursion) that keeps one
// match's frames within the budget: the budget over the frame size PCRE
// reports.
unsigned long match_recursion_limit() noexcept;

// Room for a match's first frames, kept by the owner of the matches' other
// working memory (a scratch that serves one match at a time), so that an
// ordinary match allocates nothing and takes no more of the stack than the
// frames of pcre_exec itself.
struct match_frame_block {
  // Ten frames of 400 bytes (x86-64): patterns without repeated groups need
  // one or two.
  alignas(std::max_align_t) unsigned char bytes[4096];
};

// The frames of the matches that run on this thread while it lives: first in
// the block it is given, then in chunks from the C library's allocator, each
// larger than the last, all freed when the arena ends. PCRE frees a match's
// frames only as it returns, so a frame is never given back before the
// arena ends. Arenas nest (a signal handler may match while its thread
// matches): frames come from the innermost.
class match_frame_arena {
 public:
  explicit match_frame_arena(match_frame_block& first) noexcept;
  ~match_frame_arena();
  match_frame_arena(const match_frame_arena&) = delete;
  match_frame_arena& operator=(const match_frame_arena&) = delete;

 private:
  friend void* allocate_match_frame(std::size_t size) noexcept;
  struct chunk;

  void* allocate(std::size_t size) noexcept;

  unsigned char* next_;
  unsigned char* end_;
  chunk* chunks_ = nullptr;
  std::size_t next_chunk_size_;
  match_frame_arena* outer_;
};

// PCRE's pcre_stack_malloc and pcre_stack_free: from the thread's innermost
// arena, or from the C library where the thread has none (a caller of
// pcre_exec other than the library, such as a benchmark or a fuzz probe).
void* allocate_match_frame(std::size_t size) noexcept;
void release_match_frame(void* frame) noexcept;

}  // namespace regex_ext
