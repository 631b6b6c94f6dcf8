// Byte classes shared by the selector compiler and the matcher: the two must agree on what
// whitespace is and how ASCII case folds.
#ifndef MOX_SELECT_SEL_BYTES_H
#define MOX_SELECT_SEL_BYTES_H

// TAB, LF, FF, CR and SPACE; VT is not whitespace.
inline bool sel_is_whitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Folds A-Z to a-z and leaves every other byte as it is.
inline unsigned char sel_ascii_lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

#endif
