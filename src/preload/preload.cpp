// Loaded with LD_PRELOAD, gives every SQLite connection of an unmodified
// program regex(): at load it registers the entry point of the regex.so that
// lies beside this library as an automatic extension of the process's shared
// SQLite, which then runs it on each connection it opens.
//
// This library links nothing from SQLite: it looks sqlite3_auto_extension up
// among the symbols the program already has, and where there is none (a
// program without a shared SQLite), or where that SQLite cannot load
// extensions, it neither loads regex.so nor changes anything else. The
// extension's code stays in regex.so alone, so that a program that also
// loads regex.so itself gets the same copy, and the second registration on a
// connection replaces the first with the same function.
//
// Nothing here may abort or print: it runs inside every program started with
// the variable set, before that program's main.
#include <dlfcn.h>

#include <cstring>

namespace {

using auto_extension_registrar = int (*)(void (*)());

constexpr char extension_file_name[] = "regex.so";

// The path of regex.so beside this library, written into path; false when
// it does not fit. The loader records the path it found a library at, also
// for one preloaded by a bare name through the library search path.
bool extension_path_beside_this_library(char* path, std::size_t size) noexcept {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&extension_path_beside_this_library), &info) == 0 ||
      info.dli_fname == nullptr) {
    return false;
  }
  const char* last_slash = std::strrchr(info.dli_fname, '/');
  if (last_slash == nullptr) {
    return false;
  }
  const auto directory_length = static_cast<std::size_t>(last_slash - info.dli_fname) + 1;
  if (directory_length + sizeof extension_file_name > size) {
    return false;
  }
  std::memcpy(path, info.dli_fname, directory_length);
  std::memcpy(path + directory_length, extension_file_name, sizeof extension_file_name);
  return true;
}

void register_regex_with(auto_extension_registrar register_auto_extension) noexcept {
  char path[4096];
  if (!extension_path_beside_this_library(path, sizeof path)) {
    return;
  }
  // Never closed: regex.so stays loaded for good anyway, and SQLite keeps
  // calling its entry point for every connection the program opens.
  void* const extension = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (extension == nullptr) {
    return;
  }
  const auto entry_point = reinterpret_cast<void (*)()>(dlsym(extension, "sqlite3_extension_init"));
  if (entry_point != nullptr) {
    register_auto_extension(entry_point);
  }
}

// Whether the SQLite that defines register_auto_extension loads extensions.
// One built without that leaves sqlite3_load_extension out, yet still runs
// automatic extensions, with no routine table for them to call through: the
// entry point refuses, and SQLite then fails every open. The two symbols are
// looked up by name, so they must come from the same library.
bool loads_extensions(auto_extension_registrar register_auto_extension) noexcept {
  void* const load_extension = dlsym(RTLD_DEFAULT, "sqlite3_load_extension");
  Dl_info registrar{};
  Dl_info loader{};
  return load_extension != nullptr &&
         dladdr(reinterpret_cast<const void*>(register_auto_extension), &registrar) != 0 &&
         dladdr(load_extension, &loader) != 0 && registrar.dli_fbase == loader.dli_fbase;
}

// Registering initialises SQLite (sqlite3_auto_extension does), so from then
// on the program's own sqlite3_config calls fail with SQLITE_MISUSE.
__attribute__((constructor)) void register_regex_for_every_connection() noexcept {
  const auto register_auto_extension =
      reinterpret_cast<auto_extension_registrar>(dlsym(RTLD_DEFAULT, "sqlite3_auto_extension"));
  if (register_auto_extension != nullptr && loads_extensions(register_auto_extension)) {
    register_regex_with(register_auto_extension);
  }
  // A failed lookup leaves its message for the program's next dlerror().
  dlerror();
}

}  // namespace
