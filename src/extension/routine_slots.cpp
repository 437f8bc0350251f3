#include "extension/routine_slots.h"

#include <array>
#include <atomic>
#include <utility>

#include "sql_function/regex_function.h"

namespace regex_ext {
namespace {

// Filled from the front, each slot once, and never emptied: a table's owner
// may unload its SQLite, but a slot cannot know when, and the library itself
// stays loaded for good.
std::atomic<const sqlite3_api_routines*> slots[routine_slot_count];

// A relaxed load suffices: this callback is reachable only through a
// registration made after its slot was claimed, on the same connection, so
// the claim happens before any call.
template <std::size_t Slot>
void regex_func_in_slot(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) noexcept {
  regex_func(*slots[Slot].load(std::memory_order_relaxed), context, argv);
}

template <std::size_t... Slot>
constexpr std::array<scalar_function, sizeof...(Slot)> callbacks_for(std::index_sequence<Slot...>) {
  return {&regex_func_in_slot<Slot>...};
}
constexpr auto slot_callbacks = callbacks_for(std::make_index_sequence<routine_slot_count>());

}  // namespace

scalar_function regex_func_for(const sqlite3_api_routines* routines) noexcept {
  // Slots fill from the front and never change once filled, so a table that
  // is in no slot before the first empty one is in none at all; and when two
  // loads race for that empty slot, the loser sees the winner's table there.
  for (std::size_t slot = 0; slot < routine_slot_count; ++slot) {
    const sqlite3_api_routines* held = nullptr;
    if (slots[slot].compare_exchange_strong(held, routines, std::memory_order_relaxed) ||
        held == routines) {
      return slot_callbacks[slot];
    }
  }
  return nullptr;
}

}  // namespace regex_ext
