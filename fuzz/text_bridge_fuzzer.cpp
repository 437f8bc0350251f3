// The text bridge on random bytes. Any host text, decoded and encoded again,
// is well-formed UTF-8 without zero bytes, empty exactly when the text is
// (up to its first zero byte), and the text itself whenever that is
// well-formed; engine_utf8 gives the same bytes without the round trip. The
// decoder is held to an independent one that follows the Unicode Standard's
// recommended practice (one U+FFFD per maximal ill-formed subpart), and the
// encoder, on random UTF-16, must give what decodes back to its input with
// every unpaired surrogate replaced.
#include <pcre.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "outcome.h"
#include "text/utf8_text.h"

namespace regex_fuzz {
namespace {

struct decoded {
  std::u16string units;
  bool well_formed = true;
};

void append_code_point(std::u16string& units, char32_t code_point) {
  if (code_point < 0x10000) {
    units.push_back(static_cast<char16_t>(code_point));
  } else {
    units.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
    units.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
  }
}

// A byte-at-a-time state machine: a lead byte sets how many continuation
// bytes follow and the range the first of them must lie in; a byte out of
// range ends the sequence as one U+FFFD and is read again on its own.
decoded reference_decode(std::string_view bytes) {
  decoded result;
  char32_t code_point = 0;
  int needed = 0;
  int seen = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  auto ill_formed = [&] {
    append_code_point(result.units, 0xFFFD);
    result.well_formed = false;
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (byte <= 0x7F) {
        append_code_point(result.units, byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1, code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2, code_point = byte & 0x0F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3, code_point = byte & 0x07;
      } else {
        ill_formed();
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      code_point = 0, needed = 0, seen = 0, lower = 0x80, upper = 0xBF;
      ill_formed();
      --i;
      continue;
    }
    lower = 0x80, upper = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++seen < needed) continue;
    append_code_point(result.units, code_point);
    code_point = 0, needed = 0, seen = 0;
  }
  if (needed != 0) ill_formed();
  return result;
}

std::u16string with_unpaired_surrogates_replaced(std::u16string_view units) {
  auto high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  auto low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  std::u16string result;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (high(units[i]) && i + 1 < units.size() && low(units[i + 1])) {
      result.append(units.substr(i, 2));
      ++i;
    } else {
      result.push_back(high(units[i]) || low(units[i]) ? u'\xFFFD' : units[i]);
    }
  }
  return result;
}

// The engine is told not to check subjects again, so PCRE's own check must
// accept whatever the bridge gives it.
bool pcre_accepts(std::string_view bytes) {
  static pcre* const code = [] {
    const char* error = nullptr;
    int offset = 0;
    return pcre_compile("\\x{1}", PCRE_UTF8, &error, &offset, nullptr);
  }();
  int vector[30];
  return pcre_exec(code, nullptr, bytes.data(), static_cast<int>(bytes.size()), 0, 0, vector, 30) !=
         PCRE_ERROR_BADUTF8;
}

void check_host_text(const std::string& input) {
  const std::string host = input.substr(0, input.find('\0'));
  const regex_ext::text units = regex_ext::utf8_to_text(input.c_str());
  const std::string bytes = regex_ext::text_to_utf8(units);

  const decoded reference = reference_decode(host);
  if (units != reference.units) fail("decoding differs from the reference", "", input);
  const decoded again = reference_decode(bytes);
  if (!again.well_formed) fail("the round trip is ill-formed", "", input);
  if (bytes.find('\0') != std::string::npos) fail("the round trip holds a zero byte", "", input);
  if (bytes.empty() != host.empty()) fail("empty round trip for a non-empty text", "", input);
  if (reference.well_formed && bytes != host) fail("well-formed text changed", "", input);
  if (!pcre_accepts(bytes)) fail("PCRE rejects the round trip", "", input);

  static std::string scratch;  // reused across inputs, as a compiled pattern reuses it
  if (regex_ext::engine_utf8(input.c_str(), input.size(), scratch) != bytes) {
    fail("engine_utf8 differs from the round trip", "", input);
  }
}

void check_units(const std::string& input) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(input[i]) |
                                            static_cast<unsigned char>(input[i + 1]) << 8);
    if (unit != 0) units.push_back(unit);  // internal text never holds one
  }
  const std::string bytes = regex_ext::text_to_utf8(units);
  const decoded reference = reference_decode(bytes);
  if (!reference.well_formed) fail("encoding is ill-formed", "", input);
  if (reference.units != with_unpaired_surrogates_replaced(units)) {
    fail("encoding does not decode back to its input", "", input);
  }
  if (regex_ext::utf8_to_text(bytes.c_str()) != reference.units) {
    fail("the library does not decode its own encoding back", "", input);
  }
}

}  // namespace
}  // namespace regex_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  regex_fuzz::check_host_text(input);
  regex_fuzz::check_units(input);
  return 0;
}
