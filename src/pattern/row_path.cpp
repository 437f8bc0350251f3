#include "pattern/row_path.h"

#include "engine/pcre_regex.h"
#include "text/utf8_text.h"

namespace regex_ext {

bool match_host_text(pcre_regex& code, match_scratch& scratch, const char* host_text,
                     std::size_t host_length) {
  // PCRE answers 0 for every text the prefilter rules out, which then needs
  // no repair either.
  if (!code.may_match({host_text, host_length})) return false;
  const large_scratch_release release(scratch.repaired_subject());
  return code.matches(scratch, scratch.engine_subject(host_text, host_length));
}

bool match_engine_text(pcre_regex& code, match_scratch& scratch, std::string_view engine_text) {
  return code.may_match(engine_text) && code.matches(scratch, engine_text);
}

}  // namespace regex_ext
