// The text bridge: exact code units for every kind of ill-formed UTF-8, exact
// bytes for every kind of code unit, and the round trip's guarantees over
// random bytes.
#include "text/utf8_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace regex_ext {
namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  for (const unsigned char byte : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X ", byte);
    out += digits;
  }
  return out.empty() ? "(empty)" : out;
}

struct decode_case {
  std::string bytes;  // what the host hands over; may hold a zero byte
  std::u16string units;
  const char* why;
};

// One U+FFFD per maximal ill-formed subpart: the longest start of a
// well-formed sequence, or else the single byte that starts none. The arrows
// spell out how the bytes split.
const std::vector<decode_case> decode_cases = {
    {"", u"", "no bytes, no text"},
    {std::string("ab\0cd", 5), u"ab", "the text ends at the first zero byte"},
    {std::string("\0ab", 3), u"", "a leading zero byte gives the empty text"},
    {std::string("\xE2\x82\0\xAC", 4), u"\uFFFD", "a zero byte cuts a sequence: E2 82 | end"},

    // Well-formed sequences at the edges of each length.
    {"\x7F", u"\x7F", "U+007F, the last one-byte form"},
    {"\xC2\x80", u"\u0080", "U+0080 = 110.00010 10.000000, the first two-byte form"},
    {"\xDF\xBF", u"\u07FF", "U+07FF = 110.11111 10.111111, the last two-byte form"},
    {"\xE0\xA0\x80", u"\u0800", "U+0800: after E0 the second byte starts at A0"},
    {"\xED\x9F\xBF", u"\uD7FF", "U+D7FF: after ED the second byte ends at 9F"},
    {"\xEE\x80\x80", u"\uE000", "U+E000, the first code point after the surrogates"},
    {"\xEF\xBF\xBF", u"\uFFFF", "U+FFFF, the last three-byte form"},
    {"\xF0\x90\x80\x80", u"\xD800\xDC00", "U+10000 - 10000 = 0: the pair D800 DC00"},
    {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", "U+1F600 - 10000 = F600 = 3D << 10 | 200"},
    {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", "U+10FFFF - 10000 = FFFFF = 3FF << 10 | 3FF"},
    {"\xEF\xBB\xBF"
     "a",
     u"\uFEFFa", "a leading byte-order mark is an ordinary character"},
    {"a\xEF\xBB\xBF", u"a\uFEFF", "so is a byte-order mark further on"},
    {"\xEF\xBF\xBD", u"\uFFFD", "U+FFFD itself"},

    // A continuation byte with no lead byte.
    {"\x80", u"\uFFFD", "80 on its own"},
    {"a\xBF"
     "b",
     u"a\uFFFDb", "a | BF | b"},
    {"\x80\xBF", u"\uFFFD\uFFFD", "80 | BF: each stray continuation is its own subpart"},
    {"\xC3\xA9\xA9", u"\u00E9\uFFFD", "C3 A9 | A9: one continuation too many"},

    // Sequences cut short, at the end of the text and before other bytes.
    {"a\xC3", u"a\uFFFD", "a | C3 | end"},
    {"\xC3"
     "a",
     u"\uFFFDa", "C3 | a"},
    {"\xE2\x82", u"\uFFFD", "E2 82 | end: one subpart, one U+FFFD"},
    {"\xE2\x82"
     "z",
     u"\uFFFDz", "E2 82 | z"},
    {"\xE2"
     "z",
     u"\uFFFDz", "E2 | z"},
    {"\xE0\xA0"
     "z",
     u"\uFFFDz", "E0 A0 | z: A0 is a fitting second byte after E0"},
    {"\xED\x9F", u"\uFFFD", "ED 9F | end"},
    {"\xF0\x9F\x98", u"\uFFFD", "F0 9F 98 | end"},
    {"\xF0\x9F"
     "z",
     u"\uFFFDz", "F0 9F | z"},
    {"\xF4\x8F\xBF"
     "z",
     u"\uFFFDz", "F4 8F BF | z"},
    {"\xE2\x82"
     "\xC3\xA9",
     u"\uFFFD\u00E9", "E2 82 | C3 A9: the next sequence is kept whole"},
    {"\xE2\x82"
     "\xE2\x82\xAC",
     u"\uFFFD\u20AC", "E2 82 | E2 82 AC (the euro sign)"},
    {"\xF0\x9F\x98"
     "\xF0\x9F\x98\x80",
     u"\uFFFD\xD83D\xDE00", "F0 9F 98 | F0 9F 98 80"},

    // Overlong forms: C0 and C1 start nothing; after E0 and F0 the second byte
    // is out of range, so the lead byte is a subpart alone and each following
    // continuation is stray.
    {"\xC0\xAF", u"\uFFFD\uFFFD", "C0 | AF: '/' spelt in two bytes"},
    {"\xC1\xBF", u"\uFFFD\uFFFD", "C1 | BF"},
    {"\xC0\x80", u"\uFFFD\uFFFD", "C0 | 80: a zero spelt in two bytes is no zero"},
    {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", "E0 | 80 | AF"},
    {"\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD", "E0 | 9F | BF: U+07FF in three bytes"},
    {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD", "F0 | 80 | 80 | AF"},
    {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD", "F0 | 8F | BF | BF: U+FFFF in four"},

    // Encoded surrogates: after ED the second byte stops at 9F.
    {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "ED | A0 | 80: U+D800"},
    {"\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD", "ED | BF | BF: U+DFFF"},
    {"\xED\xA0\xBD\xED\xB8\x80", std::u16string(6, u'\uFFFD'), "U+1F600 as two encoded halves"},

    // Above U+10FFFF: after F4 the second byte stops at 8F; F5..F7 start nothing.
    {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", "F4 | 90 | 80 | 80: U+110000"},
    {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", "F5 | 80 | 80 | 80"},
    {"\xF7\xBF\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD", "F7 | BF | BF | BF: U+1FFFFF"},

    // The old five- and six-byte forms, and the two bytes no form uses.
    {"\xF8\x88\x80\x80\x80", std::u16string(5, u'\uFFFD'), "F8 | 88 | 80 | 80 | 80"},
    {"\xFB\xBF\xBF\xBF\xBF", std::u16string(5, u'\uFFFD'), "FB and four continuations"},
    {"\xFC\x84\x80\x80\x80\x80", std::u16string(6, u'\uFFFD'), "FC and five continuations"},
    {"\xFD\xBF\xBF\xBF\xBF\xBF", std::u16string(6, u'\uFFFD'), "FD and five continuations"},
    {"\xFE", u"\uFFFD", "FE"},
    {"\xFF", u"\uFFFD", "FF"},
    {"a\xFE\xFF"
     "b",
     u"a\uFFFD\uFFFDb", "a | FE | FF | b"},
    {"\xFF\xC3\xA9", u"\uFFFD\u00E9", "FF | C3 A9: a repair never swallows what follows"},
    {"\xC0\xF0\x9F\x98\x80", u"\uFFFD\xD83D\xDE00", "C0 | F0 9F 98 80"},
};

TEST(utf8_to_text, decodes_each_case_to_its_exact_units) {
  for (const decode_case& c : decode_cases) {
    EXPECT_EQ(utf8_to_text(c.bytes.c_str()), c.units) << hex(c.bytes) << "(" << c.why << ")";
  }
}

TEST(utf8_to_text, null_pointer_is_the_empty_text) { EXPECT_EQ(utf8_to_text(nullptr), u""); }

struct encode_case {
  std::u16string units;
  std::string bytes;
  const char* why;
};

const std::vector<encode_case> encode_cases = {
    {u"", "", "no units, no bytes"},
    {u"\x01", "\x01", "U+0001"},
    {u"\x7F", "\x7F", "U+007F, the last one-byte form"},
    {u"\u0080", "\xC2\x80", "U+0080, the first two-byte form"},
    {u"\u07FF", "\xDF\xBF", "U+07FF, the last two-byte form"},
    {u"\u0800", "\xE0\xA0\x80", "U+0800, the first three-byte form"},
    {u"\uFFFF", "\xEF\xBF\xBF", "U+FFFF, the last three-byte form"},
    {u"\uFEFFa",
     "\xEF\xBB\xBF"
     "a",
     "a byte-order mark is kept; none is added"},
    {u"\xD800\xDC00", "\xF0\x90\x80\x80", "the pair D800 DC00 is U+10000"},
    {u"\xD83D\xDE00", "\xF0\x9F\x98\x80", "the pair D83D DE00 is U+1F600"},
    {u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF", "the pair DBFF DFFF is U+10FFFF"},
    {u"\xD800", "\xEF\xBF\xBD", "a high surrogate at the end"},
    {u"\xDBFF"
     u"a",
     "\xEF\xBF\xBD"
     "a",
     "a high surrogate before a non-surrogate"},
    {u"\xDC00", "\xEF\xBF\xBD", "a low surrogate alone"},
    {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD", "low before high is no pair"},
    {u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80", "high, then a pair"},
    {u"\xD83D\xDE00\xDE00", "\xF0\x9F\x98\x80\xEF\xBF\xBD", "a pair, then a stray low"},
};

TEST(text_to_utf8, encodes_each_case_to_its_exact_bytes) {
  for (const encode_case& c : encode_cases) {
    const std::string bytes = text_to_utf8(c.units);
    EXPECT_EQ(hex(bytes), hex(c.bytes)) << c.why;
  }
}

// An independent reading of well-formed UTF-8: decode each sequence by its bit
// pattern alone, then judge the value (shortest form, no surrogate, at most
// U+10FFFF).
bool is_well_formed_utf8(std::string_view bytes) {
  static constexpr char32_t smallest_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int length = lead < 0x80              ? 1
                       : (lead >> 5) == 0b110   ? 2
                       : (lead >> 4) == 0b1110  ? 3
                       : (lead >> 3) == 0b11110 ? 4
                                                : 0;
    if (length == 0 || bytes.size() - i < static_cast<std::size_t>(length)) return false;
    char32_t value = length == 1 ? lead : lead & (0xFFu >> (length + 1));
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < smallest_for_length[length] || (value >= 0xD800 && value <= 0xDFFF) ||
        value > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string encode_for_test(char32_t value) {
  std::string out;
  auto put = [&out](char32_t byte) { out += static_cast<char>(byte); };
  if (value < 0x80) {
    put(value);
  } else if (value < 0x800) {
    put(0xC0 | (value >> 6));
    put(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    put(0xE0 | (value >> 12));
    put(0x80 | ((value >> 6) & 0x3F));
    put(0x80 | (value & 0x3F));
  } else {
    put(0xF0 | (value >> 18));
    put(0x80 | ((value >> 12) & 0x3F));
    put(0x80 | ((value >> 6) & 0x3F));
    put(0x80 | (value & 0x3F));
  }
  return out;
}

// Random host bytes, weighted toward what is hard: high bytes, whole
// characters of every length, characters cut short, and now and then a zero
// byte that ends the text early.
class host_bytes_generator {
 public:
  explicit host_bytes_generator(std::uint32_t seed) : random_(seed) {}

  std::string next() {
    std::string bytes;
    for (int pieces = pick(0, 12); pieces > 0; --pieces) {
      const int kind = pick(0, 99);
      if (kind < 40) {
        bytes += static_cast<char>(pick(0x80, 0xFF));
      } else if (kind < 55) {
        bytes += static_cast<char>(pick(0x01, 0x7F));
      } else if (kind < 88) {
        bytes += encode_for_test(random_scalar_value());
      } else if (kind < 98) {
        const std::string whole = encode_for_test(random_scalar_value());
        bytes += whole.substr(0, pick(1, static_cast<int>(whole.size())) - 1);
      } else {
        bytes += '\0';
      }
    }
    return bytes;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // Any length of UTF-8 form equally often; never a surrogate.
  char32_t random_scalar_value() {
    switch (pick(0, 3)) {
      case 0:
        return static_cast<char32_t>(pick(0x80, 0x7FF));
      case 1: {
        const int value = pick(0x800, 0xFFFF - 0x800);
        return static_cast<char32_t>(value < 0xD800 ? value : value + 0x800);
      }
      case 2:
        return static_cast<char32_t>(pick(0x10000, 0x10FFFF));
      default:  // the edges, where range checks go wrong
        static constexpr char32_t edges[] = {0x80,   0x7FF,  0x800,  0xD7FF,  0xE000,
                                             0xFEFF, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
        return edges[pick(0, static_cast<int>(std::size(edges)) - 1)];
    }
  }

  std::mt19937 random_;
};

bool has_unpaired_surrogate(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
    const bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
    if (low) return true;
    if (high) {
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return true;
      ++i;
    }
  }
  return false;
}

// The first guarantee of the round trip that p breaks, or empty.
std::string broken_round_trip_guarantee(const std::string& p) {
  const std::string host(p.c_str());  // what the host means: the bytes before the first zero
  const text units = utf8_to_text(p.c_str());
  const std::string engine = text_to_utf8(units);
  if (units.size() > host.size()) return "more units than bytes";
  if (units.find(u'\0') != text::npos) return "a zero unit";
  if (has_unpaired_surrogate(units)) return "an unpaired surrogate";
  if (!is_well_formed_utf8(engine)) return "ill-formed engine bytes " + hex(engine);
  if (engine.find('\0') != std::string::npos) return "a zero engine byte";
  if (engine.empty() != host.empty())
    return "empty engine bytes for a non-empty text, or the reverse";
  if (is_well_formed_utf8(host) && engine != host)
    return "well-formed text changed to " + hex(engine);
  return "";
}

TEST(text_bridge, round_trip_of_random_bytes_is_clean_and_keeps_well_formed_text) {
  host_bytes_generator generator(20240611);
  constexpr int inputs = 300'000;
  int well_formed_inputs = 0;
  for (int n = 0; n < inputs; ++n) {
    const std::string p = generator.next();
    ASSERT_EQ(broken_round_trip_guarantee(p), "") << "host bytes: " << hex(p);
    if (is_well_formed_utf8(p.c_str())) ++well_formed_inputs;
  }
  // Guards the generator: the byte-for-byte guarantee must not go untested.
  EXPECT_GT(well_formed_inputs, inputs / 10);
}

// engine_utf8 takes runs of ASCII many bytes a step: one byte that is not
// ASCII, or a zero byte, is found at every place of a long text, and what
// follows it is read as the round trip reads it.
TEST(engine_utf8, gives_the_round_trip_with_any_byte_anywhere_in_long_ascii) {
  static constexpr std::string_view pieces[] = {
      std::string_view("\0", 1), "\xFF", "\xC3\xA9", "\xE2\x84", "\xF0\x9F\x98\x80", "\x80"};
  for (std::size_t length = 1; length <= 100; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const std::string_view piece : pieces) {
        std::string host(length, 'a');
        host.replace(at, 1, piece);
        std::string scratch;
        const std::string expected = text_to_utf8(utf8_to_text(host.c_str()));
        ASSERT_EQ(hex(engine_utf8(host.c_str(), host.size(), scratch)), hex(expected)) << hex(host);
      }
    }
  }
}

// Whatever code units a caller holds, lone surrogates and U+0000 among
// them, their UTF-8 is well-formed and the engine reads it as it is: the
// engine compiles such a pattern without checking it again.
TEST(text_to_utf8, gives_well_formed_bytes_the_engine_reads_unchanged_for_any_units) {
  std::mt19937 random(20270103);
  // Units weighted toward the surrogates and the ends of each form.
  static constexpr char16_t edges[] = {0x0000, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF,
                                       0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
  const auto unit = [&]() -> char16_t {
    switch (std::uniform_int_distribution<int>(0, 2)(random)) {
      case 0:
        return edges[std::uniform_int_distribution<std::size_t>(0, std::size(edges) - 1)(random)];
      case 1:
        return static_cast<char16_t>(std::uniform_int_distribution<int>(0xD800, 0xDFFF)(random));
      default:
        return static_cast<char16_t>(std::uniform_int_distribution<int>(0, 0xFFFF)(random));
    }
  };
  for (int n = 0; n < 100'000; ++n) {
    std::u16string units(std::uniform_int_distribution<std::size_t>(0, 8)(random), u'\0');
    for (char16_t& each : units) each = unit();
    const std::string bytes = text_to_utf8(units);
    ASSERT_TRUE(is_well_formed_utf8(bytes)) << hex(bytes);
    // Up to a zero byte, where the engine stops reading: never inside a
    // character.
    const std::string_view read(bytes.c_str());
    std::string scratch;
    ASSERT_EQ(hex(engine_utf8(read.data(), read.size(), scratch)), hex(read));
  }
}

// The decoder the pattern reader takes characters with reads text as the
// bridge does, character by character, and tells which were well-formed.
TEST(first_utf8_character, steps_through_text_as_the_bridge_decodes_it) {
  host_bytes_generator generator(20270102);
  for (int n = 0; n < 50'000; ++n) {
    const std::string p = generator.next();
    const std::string_view bytes(p.c_str());  // to the first zero byte, as the bridge reads it
    text stepped;
    for (std::size_t at = 0; at < bytes.size();) {
      const utf8_character read = first_utf8_character(bytes.substr(at));
      ASSERT_GE(read.length, 1u) << hex(p);
      ASSERT_EQ(read.well_formed, is_well_formed_utf8(bytes.substr(at, read.length))) << hex(p);
      if (read.code_point < 0x10000) {
        stepped += static_cast<char16_t>(read.code_point);
      } else {
        stepped += static_cast<char16_t>(0xD800 + ((read.code_point - 0x10000) >> 10));
        stepped += static_cast<char16_t>(0xDC00 + ((read.code_point - 0x10000) & 0x3FF));
      }
      at += read.length;
    }
    ASSERT_EQ(stepped, utf8_to_text(p.c_str())) << hex(p);
  }
}

}  // namespace
}  // namespace regex_ext
