// The delimiter tokenizer.
#include "plain/plain.h"

#include <utility>

void Tokenize(const std::string& text, std::vector<std::string>& tokens,
              const std::string& delimiters) {
  tokens.clear();  // keeps the capacity for callers that reuse the vector
  std::string::size_type start = text.find_first_not_of(delimiters, 0);
  std::string::size_type end = text.find_first_of(delimiters, start);
  // Empty or all-delimiter text starts with both at npos and yields no tokens.
  while (start != std::string::npos || end != std::string::npos) {
    // When `end` is npos, substr clamps the count to the remaining text.
    std::string token = text.substr(start, end - start);
    tokens.push_back(std::move(token));
    // Steps over one delimiter only: ",a,,b," split at "," gives "a", "", "b", "".
    start = (end == std::string::npos) ? std::string::npos : end + 1;
    end = text.find_first_of(delimiters, start);
  }
}
