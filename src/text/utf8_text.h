// The text bridge between the host's UTF-8, the module's internal UTF-16 text
// and the UTF-8 that the regular-expression engine reads.
//
// Both conversions are total: ill-formed input is repaired, never rejected, and
// only exhausted memory (std::bad_alloc) stops them. Together they guarantee
// that whatever bytes a host hands over, the engine sees well-formed UTF-8
// without zero bytes, and that well-formed text reaches it byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace regex_ext {

// Internal text: UTF-16 code units; a character above U+FFFF is a surrogate
// pair. The empty text and the absent text are the same value.
using text = std::u16string;

// Decodes a zero-terminated host text, which may be null, up to its first zero
// byte. Null or a leading zero byte gives the empty text. Each maximal
// ill-formed subpart (the Unicode Standard's recommended practice) becomes one
// U+FFFD; overlongs, encoded surrogates and code points above U+10FFFF never
// decode to anything else, and a repair never swallows the well-formed
// sequence after it. A byte-order mark is an ordinary character.
text utf8_to_text(const char* host_text);

// Encodes code units as UTF-8 in shortest form; a surrogate pair becomes four
// bytes and an unpaired surrogate becomes U+FFFD (EF BF BD). No byte-order mark
// is added. std::string keeps the terminating zero byte after the result.
std::string text_to_utf8(std::u16string_view units);

// The bytes the engine reads for a host text: exactly
// text_to_utf8(utf8_to_text(host_text)), without the round trip. host_length
// is the host's byte count, and host_text[host_length] is a zero byte (as
// sqlite3_value_text and sqlite3_value_bytes promise); the text itself still
// ends at its first zero byte. Well-formed text, nearly all of it, comes back
// as a view of the host's own bytes; only ill-formed text is repaired, into
// scratch, whose capacity is reused from call to call. The view lives as long
// as the host text and scratch, whichever it points into.
std::string_view engine_utf8(const char* host_text, std::size_t host_length, std::string& scratch);

// The character that text, which is not empty, starts with: for a reader of
// UTF-8 that is well-formed where it matters (a pattern the engine compiled).
// Ill-formed bytes give U+FFFD and the length of their maximal ill-formed
// subpart, at least one byte, as the repair reads them.
struct utf8_character {
  char32_t code_point;
  std::size_t length;
  bool well_formed;
};
utf8_character first_utf8_character(std::string_view text) noexcept;

// Gives back engine_utf8's scratch when it ends, if the scratch then holds
// more than a few ordinary rows' repairs (64 KiB): made where a repaired view
// is used, so that a single huge ill-formed text does not stay resident as
// long as the scratch's owner (a connection) lives, while repairs of
// ordinary rows keep reusing their room.
class large_scratch_release {
 public:
  explicit large_scratch_release(std::string& scratch) noexcept : scratch_(scratch) {}
  ~large_scratch_release();
  large_scratch_release(const large_scratch_release&) = delete;
  large_scratch_release& operator=(const large_scratch_release&) = delete;

 private:
  std::string& scratch_;
};

}  // namespace regex_ext
