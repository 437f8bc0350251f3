/*
 * Runs the work on a pthread with the requested stack size and joins it before returning, so the
 * thread can use the caller's function object through a pointer, without a copy.
 */
#include <pthread.h>

#include <stdexcept>
#include <string>

#include "thread_with_stack.h"

namespace regex_test {
namespace {

void* run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

void run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_t thread;
  // A size the system refuses, such as one below its minimum, skips pthread_create, so the work
  // never runs on a default-sized stack.
  const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, run_work,
                                      const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    throw std::runtime_error("no thread with a stack of " + std::to_string(stack_bytes));
  }
  pthread_join(thread, nullptr);
}

}  // namespace regex_test
