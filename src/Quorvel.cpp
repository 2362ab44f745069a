// The library's sources live in entry/, engine/ and toolkit/; Makevars lists
// them. This file only tells R's checks that src/ holds compiled code.
