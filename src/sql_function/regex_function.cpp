#include "sql_function/regex_function.h"

#include <memory>
#include <new>
#include <string>

#include "pattern/compiled_pattern.h"
#include "pattern/pattern_cache.h"
#include "text/utf8_text.h"

namespace regex_ext {
namespace {

constexpr int pattern_argument = 1;
constexpr int subject_argument = 0;

// A pattern that keeps being used moves on to PCRE's JIT. A build
// without it (REGEX_JIT=OFF) exists to measure what the JIT brings.
#if REGEX_JIT
constexpr pattern_option cached_pattern_options =
    pattern_option::ignore_case | pattern_option::jit_when_reused;
#else
constexpr pattern_option cached_pattern_options = pattern_option::ignore_case;
#endif

constexpr char error_prefix[] = "regex error!! ";
constexpr char out_of_memory_message[] = "out of memory";
// What the host sees when the full message cannot be built.
constexpr char out_of_memory_error[] = "regex error!! out of memory";
constexpr char unknown_failure_message[] = "unexpected failure inside the regex function";

// A host text as the text bridge takes it: the bytes, their count, and the
// zero byte SQLite keeps after them. value_text must come before value_bytes.
struct host_text {
  const char* bytes;
  std::size_t length;
};

// value_text answers null for SQL NULL, and also when SQLite runs out of
// memory making the text, which must not pass for a NULL.
host_text text_of(const sqlite3_api_routines& host, sqlite3_value* value) {
  const char* bytes = reinterpret_cast<const char*>(host.value_text(value));
  if (bytes == nullptr) {
    if (host.value_type(value) != SQLITE_NULL) throw std::bad_alloc();
    return {nullptr, 0};
  }
  return {bytes, static_cast<std::size_t>(host.value_bytes(value))};
}

// Gives a pattern made by this call to the host, which frees it through
// free_cached_pattern, possibly before set_auxdata returns. The caller must
// not touch the pattern afterwards.
void hand_over(const sqlite3_api_routines& host, sqlite3_context* context,
               std::unique_ptr<compiled_pattern> made) noexcept {
  if (made) host.set_auxdata(context, pattern_argument, made.release(), free_cached_pattern);
}

void report_failure(const sqlite3_api_routines& host, sqlite3_context* context,
                    const char* message) noexcept {
  try {
    const std::string full = std::string(error_prefix) + message;
    host.result_error(context, full.c_str(), -1);
  } catch (...) {
    host.result_error(context, out_of_memory_error, -1);
  }
}

// Reports the exception being handled; called from inside a catch block.
void report_current_failure(const sqlite3_api_routines& host, sqlite3_context* context) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    report_failure(host, context, out_of_memory_message);
  } catch (const std::exception& failure) {
    report_failure(host, context, failure.what());
  } catch (...) {
    report_failure(host, context, unknown_failure_message);
  }
}

}  // namespace

void regex_func(const sqlite3_api_routines& host, sqlite3_context* context,
                sqlite3_value** argv) noexcept {
  int answer = 0;
  std::unique_ptr<compiled_pattern> made;
  try {
    if (auto* kept = static_cast<compiled_pattern*>(host.get_auxdata(context, pattern_argument))) {
      const host_text subject = text_of(host, argv[subject_argument]);
      answer = kept->is_match_host_text(subject.bytes, subject.length) ? 1 : 0;
    } else {
      auto& cache = *static_cast<pattern_cache*>(host.user_data(context));
      const host_text pattern = text_of(host, argv[pattern_argument]);
      // A NULL or empty subject answers 0 without compiling the pattern.
      const host_text subject = text_of(host, argv[subject_argument]);
      answer = cache.is_match_host_text(pattern.bytes, pattern.length, subject.bytes,
                                        subject.length, made)
                   ? 1
                   : 0;
    }
  } catch (...) {
    // A pattern made by this call goes to the host as on the normal path.
    hand_over(host, context, std::move(made));
    report_current_failure(host, context);
    return;
  }
  // Only now, after the match test: the host may free the pattern at once.
  hand_over(host, context, std::move(made));
  host.result_int(context, answer);
}

void free_cached_pattern(void* pattern) noexcept { delete static_cast<compiled_pattern*>(pattern); }

void* make_connection_cache() noexcept {
  try {
    return new pattern_cache(cached_pattern_options);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void free_connection_cache(void* cache) noexcept { delete static_cast<pattern_cache*>(cache); }

}  // namespace regex_ext
