/*
 * Looks up the probed library's counting function by name at run time and prints the counts for
 * test messages.
 */
#include "engine_answers.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace regex_test {

regex_ext::engine_answers answers_so_far() {
  // RTLD_NOLOAD gives a handle only if the library is already loaded, so this call never brings in
  // a fresh copy with empty counts.
  void* const library = dlopen(probed_library_path, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) {
    throw std::runtime_error(std::string(probed_library_path) + " is not loaded");
  }
  using answers_function = void (*)(regex_ext::engine_answers*) noexcept;
  const auto answers = reinterpret_cast<answers_function>(dlsym(library, "regex_engine_answers"));
  regex_ext::engine_answers counted{};
  if (answers != nullptr) answers(&counted);
  dlclose(library);
  // Thrown only after dlclose, so the reference dlopen took is given back on this path too.
  if (answers == nullptr) {
    throw std::runtime_error(std::string(probed_library_path) + " exports no regex_engine_answers");
  }
  return counted;
}

}  // namespace regex_test

namespace regex_ext {

void PrintTo(const engine_answers& answers, std::ostream* out) {
  *out << "{prefilter " << answers.prefilter << ", interpreter " << answers.interpreter << ", jit "
       << answers.jit << ", uncompiled prefilter " << answers.uncompiled_prefilter << "}";
}

}  // namespace regex_ext
