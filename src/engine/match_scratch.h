// What one match writes, reused from match to match: the capture vector, the
// repaired subject, the JIT's stack and the interpreter's first frames. It
// allocates once, at its first match, and then only for a pattern that needs
// a larger vector, where the JIT first runs, or for an ill-formed subject
// whose repair needs more room than it has (a repair over 64 KiB is given
// back after its match). Not safe for concurrent use; distinct scratches may
// be used on different threads at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/match_frames.h"
#include "engine/pcre_owners.h"

namespace regex_ext {

class match_scratch {
 public:
  match_scratch() noexcept;
  ~match_scratch();
  match_scratch(const match_scratch&) = delete;
  match_scratch& operator=(const match_scratch&) = delete;

  // The bytes the engine reads for a host text (null, or host_length bytes
  // and a zero byte), repaired into this scratch where ill-formed.
  std::string_view engine_subject(const char* host_text, std::size_t host_length);
  // Where engine_subject repairs, for a large_scratch_release around a match.
  std::string& repaired_subject() noexcept { return repaired_subject_; }

  // The capture vector, grown to at least entries and never shrunk: a
  // scratch serves many patterns in a cache.
  void reserve_captures(std::size_t entries) {
    if (captures_.size() < entries) captures_.resize(entries);
  }
  int* captures() noexcept { return captures_.data(); }
  const int* captures() const noexcept { return captures_.data(); }
  int capture_entries() const noexcept { return static_cast<int>(captures_.size()); }

  // The JIT's stack, made at the first call; nullptr where none could be.
  real_pcre_jit_stack* jit_stack() noexcept {
    return jit_stack_ ? jit_stack_.get() : make_jit_stack();
  }

  // The interpreter's first frames, before its arena takes more from the heap.
  match_frame_block& first_frames() noexcept { return first_frames_; }

 private:
  real_pcre_jit_stack* make_jit_stack() noexcept;
  std::vector<int> captures_;
  std::string repaired_subject_;
  pcre_jit_stack_owner jit_stack_;
  match_frame_block first_frames_;
};

}  // namespace regex_ext
