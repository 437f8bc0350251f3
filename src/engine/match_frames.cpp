#include "engine/match_frames.h"

#include <pcre.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "engine/engine_settings.h"
#include "platform/static_tls.h"

namespace regex_ext {
namespace {

// In static TLS, like the allocation scope: no thread's first match
// allocates (or can fail to); and it has no destructor to register.
REGEX_STATIC_TLS thread_local match_frame_arena* current_arena = nullptr;

// The first chunk from the heap, and the largest: a deep match takes a few
// dozen chunks in all, and what a chunk reserves beyond the frames it holds
// is never touched, so it costs address space only.
constexpr std::size_t first_chunk_size = 64 * 1024;
constexpr std::size_t largest_chunk_size = 64 * 1024 * 1024;

constexpr std::size_t frame_alignment = alignof(std::max_align_t);

constexpr std::size_t aligned(std::size_t size) noexcept {
  return (size + frame_alignment - 1) / frame_alignment * frame_alignment;
}

// Made when the library loads, not at first use: a first use needs a guard,
// which a fork() while another thread is inside it would leave taken in the
// child for good.
const unsigned long recursion_limit = [] {
  // PCRE answers the size of one frame, as a negative number, for a call
  // with these exact nonsense arguments.
  const int frame = -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
  return static_cast<unsigned long>(engine_settings::match_frame_budget /
                                    aligned(static_cast<std::size_t>(std::max(frame, 1))));
}();

}  // namespace

struct match_frame_arena::chunk {
  chunk* previous;
};

unsigned long match_recursion_limit() noexcept { return recursion_limit; }

match_frame_arena::match_frame_arena(match_frame_block& first) noexcept
    : next_(first.bytes),
      end_(first.bytes + sizeof(first.bytes)),
      next_chunk_size_(first_chunk_size),
      outer_(current_arena) {
  current_arena = this;
}

match_frame_arena::~match_frame_arena() {
  current_arena = outer_;
  while (chunks_ != nullptr) std::free(std::exchange(chunks_, chunks_->previous));
}

void* match_frame_arena::allocate(std::size_t size) noexcept {
  size = aligned(size);
  if (static_cast<std::size_t>(end_ - next_) < size) {
    constexpr std::size_t header = aligned(sizeof(chunk));
    const std::size_t chunk_size = std::max(next_chunk_size_, header + size);
    auto* const block = static_cast<unsigned char*>(std::malloc(chunk_size));
    if (block == nullptr) return nullptr;
    chunks_ = new (block) chunk{chunks_};
    next_ = block + header;
    end_ = block + chunk_size;
    next_chunk_size_ = std::min(2 * next_chunk_size_, largest_chunk_size);
  }
  return std::exchange(next_, next_ + size);
}

void* allocate_match_frame(std::size_t size) noexcept {
  return current_arena != nullptr ? current_arena->allocate(size) : std::malloc(size);
}

void release_match_frame(void* frame) noexcept {
  if (current_arena == nullptr) std::free(frame);
}

}  // namespace regex_ext
