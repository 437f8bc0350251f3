// A new thread with a stack of a chosen size, as hosts make them, for the
// tests of the library's use of the calling thread's stack: with POSIX
// threads, or on Windows with CreateThread and a stack reservation, where
// whatever Windows or wine reserves beyond the request is kept out of reach.
#pragma once

#include <cstddef>
#include <functional>

namespace regex_test {

// Runs work on a new thread with a stack of stack_bytes and waits for it.
// work must not throw: the thread has no one to hand an exception to.
// Throws std::runtime_error when no thread with that stack can be made.
void run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace regex_test
