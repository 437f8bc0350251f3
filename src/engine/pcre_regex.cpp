#include "engine/pcre_regex.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/engine_hooks.h"
#include "engine/engine_probe.h"
#include "engine/match_frames.h"
#include "platform/heap_blocks.h"
#include "stack/stack_limits.h"

namespace regex_ext {
namespace {

// PCRE's compile error code for a failed allocation.
constexpr int compile_error_no_memory = 21;

// The sources are UTF-8, and so are the narrow literals built from them.
constexpr char missing_pattern_message[] = "RegEx に正規表現を指定する必要があります";

// When the host's thread is short of stack, patterns are compiled on a thread
// of their own; this is the failure when none can be started.
constexpr char no_compile_stack_message[] =
    "the thread is short of stack for compiling the pattern, and no thread with more could be "
    "started";

// In the words PCRE uses for the items it does not allow.
constexpr char single_byte_escape_reason[] = "\\C is not allowed: it can match part of a character";

std::string compile_error_message(std::size_t offset, const char* reason) {
  return std::string("オフセット ") + std::to_string(offset) +
         " で正規表現にエラーがあります: " + reason;
}

// Turns pcre_exec's code into the answer. Every run-time error is no match,
// except exhausted memory, which must not pass for an answer.
bool answer_for(int rc) {
  if (rc >= 0) return true;  // 0: a match whose groups did not all fit the vector
  switch (rc) {
    case PCRE_ERROR_NOMEMORY:
      throw std::bad_alloc();
    case PCRE_ERROR_NOMATCH:
    // The limits the match ran into, the interpreter's and the JIT's, and a
    // recursion that would loop for ever, as ((?2))((?1)) does.
    case PCRE_ERROR_MATCHLIMIT:
    case PCRE_ERROR_RECURSIONLIMIT:
    case PCRE_ERROR_JIT_STACKLIMIT:
    case PCRE_ERROR_RECURSELOOP:
      return false;
    // Faults in the arguments, which are fixed here; in the subject, which is
    // well-formed UTF-8 without a zero byte; or in PCRE itself. None can
    // come, and none may pass for a match.
    case PCRE_ERROR_NULL:
    case PCRE_ERROR_BADOPTION:
    case PCRE_ERROR_BADMAGIC:
    case PCRE_ERROR_UNKNOWN_OPCODE:
    case PCRE_ERROR_NOSUBSTRING:
    case PCRE_ERROR_CALLOUT:
    case PCRE_ERROR_BADUTF8:
    case PCRE_ERROR_BADUTF8_OFFSET:
    case PCRE_ERROR_PARTIAL:
    case PCRE_ERROR_BADPARTIAL:
    case PCRE_ERROR_INTERNAL:
    case PCRE_ERROR_BADCOUNT:
    case PCRE_ERROR_DFA_UITEM:
    case PCRE_ERROR_DFA_UCOND:
    case PCRE_ERROR_DFA_UMLIMIT:
    case PCRE_ERROR_DFA_WSSIZE:
    case PCRE_ERROR_DFA_RECURSE:
    case PCRE_ERROR_NULLWSLIMIT:
    case PCRE_ERROR_BADNEWLINE:
    case PCRE_ERROR_BADOFFSET:
    case PCRE_ERROR_SHORTUTF8:
    case PCRE_ERROR_BADMODE:
    case PCRE_ERROR_BADENDIANNESS:
    case PCRE_ERROR_DFA_BADRESTART:
    case PCRE_ERROR_JIT_BADOPTION:
    case PCRE_ERROR_BADLENGTH:
    case PCRE_ERROR_UNSET:
      assert(!"pcre_exec returned a code its arguments rule out");
      return false;
  }
  assert(!"pcre_exec returned a code PCRE 8 does not define");
  return false;
}

// A text to copy after the object's block, and where the copy went.
struct text_copy {
  std::string_view text;
  const char* copied = nullptr;
};

// For std::allocate_shared: the block it asks for, with a copy of a text
// after it, and a zero byte. Only allocate reads the caller's text_copy,
// while the object is made; the copy of the allocator the shared owner
// keeps (one pointer, which the object's bytes count) only frees its block.
template <class T>
class text_after_allocator {
 public:
  using value_type = T;

  explicit text_after_allocator(text_copy& copy) noexcept : copy_(&copy) {}
  template <class U>
  explicit text_after_allocator(const text_after_allocator<U>& other) noexcept
      : copy_(other.copy_) {}

  T* allocate(std::size_t count) {
    const std::size_t object_bytes = count * sizeof(T);
    const std::string_view text = copy_->text;
    auto* block = static_cast<char*>(::operator new(object_bytes + text.size() + 1));
    char* copy = block + object_bytes;
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    copy_->copied = copy;
    return reinterpret_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) noexcept { ::operator delete(block); }

  template <class U>
  bool operator==(const text_after_allocator<U>&) const noexcept {
    return true;
  }

 private:
  template <class>
  friend class text_after_allocator;

  text_copy* copy_;
};

}  // namespace

bool start_up_starts_inside_crlf(const pcre* code, const pcre_extra* start_up) noexcept {
  const unsigned char* first_bytes = nullptr;
  int names_cr_or_lf = 0;
  if (pcre_fullinfo(code, start_up, PCRE_INFO_FIRSTTABLE, &first_bytes) != 0 ||
      first_bytes == nullptr ||
      pcre_fullinfo(code, nullptr, PCRE_INFO_HASCRORLF, &names_cr_or_lf) != 0) {
    return false;
  }
  const auto may_start_at = [first_bytes](unsigned char byte) {
    return (first_bytes[byte / 8] & (1U << (byte % 8))) != 0;
  };
  return names_cr_or_lf == 0 && may_start_at('\n') && !may_start_at('\r');
}

pcre_regex::pcre_regex(made_here, const char* const& text, std::size_t length,
                       bool jit_when_reused) noexcept
    : pattern_(text, length),
      tier_(jit_when_reused),
      size_in_bytes_(heap_block_bytes(sizeof(pcre_regex) + shared_owner_bytes +
                                      sizeof(text_after_allocator<pcre_regex>) + length + 1)) {}

std::shared_ptr<pcre_regex> pcre_regex::compile(std::string_view utf8_pattern,
                                                pattern_option options) {
  // The object, its shared owner and its text in one block: the text is
  // copied where the allocator puts it, and the object, made next, keeps it.
  text_copy copy{utf8_pattern};
  auto made = std::allocate_shared<pcre_regex>(text_after_allocator<pcre_regex>(copy), made_here{},
                                               copy.copied, utf8_pattern.size(),
                                               has(options, pattern_option::jit_when_reused));
  made->caseless_ = has(options, pattern_option::ignore_case);
  const int caseless = made->caseless_ ? static_cast<int>(option::caseless) : 0;
  try {
    made->compile_code(engine_settings::always_compile_options | caseless);
  } catch (const regex_error& failure) {
    made->failure_ = std::make_unique<const std::string>(failure.what());
    made->size_in_bytes_ += heap_block_bytes(sizeof(std::string)) + heap_bytes_of(*made->failure_);
  }
  return made;
}

void pcre_regex::check_compiled() const {
  if (!code_) throw regex_error(*failure_);
}

void pcre_regex::compile_code(int compile_options) {
  if (pattern_.empty()) throw regex_error(missing_pattern_message);
  const pattern_facts facts = read_pattern_facts(pattern_);

  struct compile_job {
    const char* pattern;  // with a zero byte after it
    int options;
    bool study;
    pcre* code = nullptr;
    pcre_extra* start_up = nullptr;
    int error_code = 0;
    const char* reason = nullptr;
    int offset = 0;
  } job{pattern_.data(), compile_options, facts.study_safe && !facts.single_byte_escape_at};
  // The study recurses as the compile does, and less deep: it runs where
  // the compile ran.
  const bool ran = run_with_compile_stack(
      facts.compile_stack.estimate, facts.compile_stack.bound,
      [](void* context) {
        auto& job = *static_cast<compile_job*>(context);
        engine_allocation_scope allocations;
        // Every pattern comes well-formed (compile's contract), so PCRE
        // need not check it again.
        job.code = pcre_compile2(job.pattern, job.options | PCRE_NO_UTF8_CHECK, &job.error_code,
                                 &job.reason, &job.offset, nullptr);
        if (job.code == nullptr) return;
        if (job.study) {
          const char* study_error = nullptr;
          job.start_up = pcre_study(job.code, 0, &study_error);
        }
        allocations.keep_all();
      },
      &job);
  if (!ran) throw std::runtime_error(no_compile_stack_message);
  pcre_code_owner code(job.code);
  pcre_study_owner start_up(job.start_up);
  if (!code) {
    if (job.error_code == compile_error_no_memory) throw std::bad_alloc();
    throw regex_error(compile_error_message(static_cast<std::size_t>(job.offset), job.reason));
  }
  if (const auto at = facts.single_byte_escape_at) {
    throw regex_error(compile_error_message(*at, single_byte_escape_reason));
  }
  int groups = 0;
  pcre_fullinfo(code.get(), nullptr, PCRE_INFO_CAPTURECOUNT, &groups);
  // PCRE compiles no back reference to a group the pattern does not have,
  // so only a pattern with as many groups as the vector has room for can
  // refer past that room.
  if (static_cast<std::uint32_t>(groups) >= vector_size_ / 3) {
    int highest_reference = 0;
    pcre_fullinfo(code.get(), nullptr, PCRE_INFO_BACKREFMAX, &highest_reference);
    if (static_cast<std::uint32_t>(highest_reference) >= vector_size_ / 3) {
      vector_size_ = 3 * (static_cast<std::uint32_t>(highest_reference) + 1);
    }
  }
  capture_entries_in_use_ =
      std::min<std::uint32_t>(2 * (static_cast<std::uint32_t>(groups) + 1), vector_size_ / 3 * 2);
  std::size_t code_size = 0;
  pcre_fullinfo(code.get(), nullptr, PCRE_INFO_SIZE, &code_size);
  size_in_bytes_ += heap_block_bytes(code_size);
  // The study's data stay in the object (a PCRE that made more would go
  // unstudied), and its block goes.
  std::size_t study_size = 0;
  if (start_up && !start_up_starts_inside_crlf(code.get(), start_up.get()) &&
      pcre_fullinfo(code.get(), start_up.get(), PCRE_INFO_STUDYSIZE, &study_size) == 0 &&
      study_size <= start_up_most) {
    std::memcpy(start_up_, start_up->study_data, study_size);
    has_start_up_ = true;
  }
  code_ = std::move(code);
}

bool pcre_regex::matches(match_scratch& scratch, std::string_view well_formed_subject) {
  if (well_formed_subject.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("the subject is longer than the pattern engine accepts (2 GiB)");
  }
  scratch.reserve_captures(vector_size_);
  size_in_bytes_ += prefilter_.count_match_test(pattern_);

  if (tier_.count_test()) {
    if (jit_held_) {
      tier_.put_off_move();
    } else {
      start_jit();
    }
  }
  if (int rc = 0; tier_.answered(code_.get(), scratch, well_formed_subject, rc)) {
    count_answer(answerer::jit);
    return answer_for(rc);
  }
  // The interpreter answers everything the JIT may not, and every match the
  // JIT stopped: the answer is then exactly the one without the JIT.
  const int rc = run_interpreter(scratch, well_formed_subject);
  // A pattern bound for the JIT moves there at once where a run-time limit
  // stops the interpreter, so that its answers in a statement come from one
  // engine.
  if ((rc == PCRE_ERROR_MATCHLIMIT || rc == PCRE_ERROR_RECURSIONLIMIT) && tier_.move_now()) {
    start_jit();
    if (int jit_rc = 0; tier_.answered(code_.get(), scratch, well_formed_subject, jit_rc)) {
      count_answer(answerer::jit);
      return answer_for(jit_rc);
    }
  }
  count_answer(answerer::interpreter);
  return answer_for(rc);
}

literal_answer pcre_regex::answer_from_literals(std::string_view text) const noexcept {
  if (text.size() > engine_settings::longest_prefiltered_text) return literal_answer::unknown;
  literal_answer answer = prefilter_.answer(text);
  if (answer == literal_answer::match && !caseless_) answer = literal_answer::unknown;
  if (answer != literal_answer::unknown) count_answer(answerer::prefilter);
  return answer;
}

int pcre_regex::run_interpreter(match_scratch& scratch, std::string_view subject) {
  int* const vector = scratch.captures();
  std::fill_n(vector, capture_entries_in_use_, -1);
  pcre_extra limits{};
  if (has_start_up_) {
    limits.flags = PCRE_EXTRA_STUDY_DATA;
    limits.study_data = start_up_;
  }
  limits.flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  limits.match_limit_recursion = match_recursion_limit();
  match_frame_arena frames(scratch.first_frames());
  return pcre_exec(code_.get(), &limits, subject.data(), static_cast<int>(subject.size()), 0,
                   exec_options, vector, scratch.capture_entries());
}

// The facts are read again for the move: a reading takes a small share of
// what the JIT's compile takes, and most patterns never move, so none keeps
// them.
void pcre_regex::start_jit() {
  size_in_bytes_ += tier_.start(code_.get(), read_pattern_facts(pattern_));
}

}  // namespace regex_ext
