// The routine tables of the SQLite libraries that loaded this library, one
// slot each, and the regex() callback bound to each slot. A process may hold
// several SQLite libraries (say two drivers, each with its own bundled copy),
// and a call must go through the table of the library that made it: the
// callback finds its table by its slot, without any user data, since reading
// user data already takes the right table.
#pragma once

#include <sqlite3ext.h>

#include <cstddef>

namespace regex_ext {

// A handful of SQLite libraries in one process is already unusual; eight
// slots leave room for that and for hosts that pass tables of their own.
// Each slot costs a pointer and a callback of a few instructions.
inline constexpr std::size_t routine_slot_count = 8;

using scalar_function = void (*)(sqlite3_context*, int, sqlite3_value**);

// The callback to register for calls through routines: that of the slot
// holding routines, which claims a free slot for it when none does yet.
// nullptr when every slot holds another table. Safe to call from any thread
// while other loads and calls run.
scalar_function regex_func_for(const sqlite3_api_routines* routines) noexcept;

}  // namespace regex_ext
