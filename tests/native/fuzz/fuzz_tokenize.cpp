// The first byte says how many delimiter bytes follow; the rest is the text.
// Checks the token count and that the tokens, joined by the delimiters that
// ended them, give back the text after its leading delimiters.
#include "plain/plain.h"
#include "toolkit/toolkit.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const size_t count = std::min<size_t>(bytes[0] % 8, size - 1);
  const std::string delimiters(reinterpret_cast<const char*>(bytes + 1), count);
  const std::string text(reinterpret_cast<const char*>(bytes + 1 + count), size - 1 - count);
  std::vector<std::string> tokens = {"left", "from", "before"};
  Tokenize(text, tokens, delimiters);

  const size_t first = text.find_first_not_of(delimiters);
  const std::string rest = first == std::string::npos ? std::string() : text.substr(first);
  size_t expected = 0;
  if (first != std::string::npos) {
    expected = 1;
    for (char c : rest) expected += delimiters.find(c) != std::string::npos;
  }
  if (tokens.size() != expected) std::abort();
  size_t at = 0;
  for (size_t t = 0; t < tokens.size(); ++t) {
    if (rest.compare(at, tokens[t].size(), tokens[t]) != 0) std::abort();
    at += tokens[t].size();
    if (t + 1 < tokens.size()) {
      if (at >= rest.size() || delimiters.find(rest[at]) == std::string::npos) std::abort();
      ++at;
    }
  }
  if (at != rest.size()) std::abort();
  return 0;
}
