// The library's hooks into its own copy of PCRE, which no other code in the
// process shares: every block PCRE asks for comes from the C library's
// allocator (the one the rest of the library uses), the interpreter's
// frames from the match's arena (match_frames.h), a callout in a pattern
// answers 0 and so has no effect, and a failed compile gives back every block
// it left behind. The process-wide hooks are set when the library loads
// (with this module, which every user of the allocation scope links),
// before anything can reach PCRE.
#pragma once

#include <array>
#include <cstddef>

namespace regex_ext {

// Records, while it lives, the blocks PCRE allocates on this thread. When it
// ends, those PCRE has not freed itself are freed, unless keep_all() said
// they belong to a result. PCRE 8.39's compile leaks its list of named groups
// (once there are more than 20 of them) when the pattern turns out faulty.
// Scopes nest (a signal handler may compile while its thread compiles): a
// block is recorded by the innermost, and forgotten by whichever holds it.
class engine_allocation_scope {
 public:
  engine_allocation_scope() noexcept;
  ~engine_allocation_scope();
  engine_allocation_scope(const engine_allocation_scope&) = delete;
  engine_allocation_scope& operator=(const engine_allocation_scope&) = delete;

  // What PCRE still holds is the result's (the compiled code): keep it.
  void keep_all() noexcept { held_ = 0; }

  // For the hooks. forget answers whether this scope held the block.
  void record(void* block) noexcept;
  bool forget(void* block) noexcept;
  engine_allocation_scope* outer() const noexcept { return outer_; }

 private:
  // A compile holds a few blocks at once (the code, a grown workspace, a grown
  // list of names); more than this many are not recorded.
  std::array<void*, 32> blocks_{};
  std::size_t held_ = 0;
  engine_allocation_scope* outer_;
};

}  // namespace regex_ext
