/*
 * Parses a URL string, resolving it against an optional parsed base, and writes the normalised
 * text to a buffer while noting where its parts begin. mox_url_parse trims the input and sets up
 * scratch memory, parse picks a route by scheme and base, and the state functions then hand over
 * to one another in the order authority, path, query and fragment. They share one parser struct
 * holding the input cursor, the output and the offsets. Offsets are taken from the output length
 * as writing proceeds, so parts must be written in order and the buffer must be empty at the
 * start.
 */
#include "output.h"

#include <cstdio>
#include <cstring>

namespace {

struct special_scheme {
  const char* name;
  int32_t default_port;  // -1: none (file)
};

constexpr special_scheme SPECIAL_SCHEMES[] = {{"file", -1},   {"ftp", 21}, {"http", 80},
                                              {"https", 443}, {"ws", 80},  {"wss", 443}};

// The name is not NUL-terminated, so its length is compared first; that also keeps "http" from
// matching the start of "https".
const special_scheme* find_special(const char* name, uint32_t n) {
  for (const special_scheme& scheme : SPECIAL_SCHEMES)
    if (std::strlen(scheme.name) == n && std::memcmp(scheme.name, name, n) == 0) return &scheme;
  return nullptr;
}

// Characters that end a host anywhere, and those that a domain (a special scheme's host) also refuses.
bool forbidden_in_host(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' || c == '<' ||
         c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}
bool forbidden_in_domain(unsigned char c) { return forbidden_in_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// Out of reach of a real value, since ipv4_part caps its result at 2^33.
constexpr uint64_t IPV4_PART_FAILED = UINT64_MAX;

// One part of a numeric host: decimal, octal after "0", hex after "0x"; IPV4_PART_FAILED when
// it is none of these. Values past 2^32 saturate, as they fail anyway.
uint64_t ipv4_part(const char* s, uint32_t n) {
  if (n == 0) return IPV4_PART_FAILED;
  uint32_t radix = 10;
  // The prefix is dropped before the digits are read: "010" gives 8, "08" fails because 8 is no
  // octal digit, and a bare "0x" leaves no digits and gives 0. A single "0" stays decimal.
  if (n >= 2 && s[0] == '0' && (s[1] | 0x20) == 'x') {
    radix = 16;
    s += 2, n -= 2;
  } else if (n >= 2 && s[0] == '0') {
    radix = 8;
    s += 1, n -= 1;
  }
  uint64_t value = 0;
  for (uint32_t k = 0; k < n; k++) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    uint32_t digit;
    if (radix == 16 && mox_is_hex_digit(c))
      digit = mox_hex_value(c);
    else if (mox_is_digit(c) && uint32_t(c - '0') < radix)
      digit = uint32_t(c - '0');
    else
      return IPV4_PART_FAILED;
    value = value * radix + digit;
    if (value > (uint64_t(1) << 33)) value = uint64_t(1) << 33;
  }
  return value;
}

// State of one parse. The i cursor moves through in[0, n), while positions stored in url and
// segment_starts are offsets into out. segment_starts works as a stack of the path segments still
// standing, which is how ".." finds where to cut.
struct parser {
  const char* in;
  uint32_t n;
  uint32_t i;
  const mox_url* base;
  unsigned flags;
  mox_buf* out;
  mox_url* url;
  uint32_t* segment_starts;  // offset in out of the "/" that opens each path segment
  uint32_t segment_count;
  int32_t default_port;
  bool file;
};

bool at_end(const parser* p) { return p->i >= p->n; }
unsigned char current(const parser* p) { return static_cast<unsigned char>(p->in[p->i]); }
// A backslash counts as a slash for special schemes only, so url->special must be set before this
// is used.
bool is_slash(const parser* p, unsigned char c) { return c == '/' || (p->url->special && c == '\\'); }
bool room_left(const parser* p) { return !p->out->failed && !mox_buf_over_cap(p->out); }
uint32_t written(const parser* p) { return uint32_t(p->out->len); }
void put(parser* p, const char* bytes, uint32_t n) { mox_buf_put(p->out, bytes, n); }

void set_scheme_kind(parser* p, const char* name, uint32_t n) {
  const special_scheme* special = find_special(name, n);
  p->url->special = special != nullptr;
  p->default_port = special ? special->default_port : -1;
  // Schemes outside the table also get port -1, so the port alone does not tell a file URL; the
  // table entry must exist as well.
  p->file = special && special->default_port == -1;
}

// The base's scheme and ":" as this URL's.
void copy_base_scheme(parser* p) {
  put(p, p->base->text, p->base->scheme_len + 1);
  p->url->scheme_len = p->base->scheme_len;
  set_scheme_kind(p, p->base->text, p->base->scheme_len);
}

// The base's "//", credentials (unless dropped), host and port, when it has a host.
void copy_base_authority(parser* p) {
  const mox_url* base = p->base;
  if (base->authority < 0) return;
  put(p, "//", 2);
  p->url->authority = int32_t(written(p));
  if (!(p->flags & MOX_URL_DROP_BASE_CREDENTIALS))
    put(p, base->text + base->authority, base->host - uint32_t(base->authority));
  p->url->host = written(p);
  put(p, base->text + base->host, base->path - base->host);
}

// The base's path with its segments, as the start of this URL's.
void copy_base_path(parser* p) {
  const mox_url* base = p->base;
  p->url->path = written(p);
  uint32_t offset = written(p) - base->path;
  for (uint32_t k = base->path; k < base->path_end; k++)
    if (base->text[k] == '/') p->segment_starts[p->segment_count++] = k + offset;
  put(p, base->text + base->path, base->path_end - base->path);
}

// The base's query ("?" included), when it has one.
void copy_base_query(parser* p) {
  // Marks the end of the path too, so the path must be complete before this is called.
  p->url->path_end = written(p);
  put(p, p->base->text + p->base->path_end, p->base->fragment - p->base->path_end);
}

bool is_drive_letter_segment(const parser* p, uint32_t start) {
  const char* data = p->out->data;
  return written(p) - start == 3 && mox_is_ascii_letter(static_cast<unsigned char>(data[start + 1])) &&
         data[start + 2] == ':';
}

// Removes the last path segment; a file URL keeps a lone drive letter ("/C:").
void shorten_path(parser* p) {
  if (p->segment_count == 0) return;
  if (p->file && p->segment_count == 1 && is_drive_letter_segment(p, p->segment_starts[0])) return;
  // The recorded offset is that of the segment's own "/", so the cut leaves the output ending with
  // the segment before it.
  mox_buf_truncate(p->out, p->segment_starts[--p->segment_count]);
}

void push_empty_segment(parser* p) {
  p->segment_starts[p->segment_count++] = written(p);
  put(p, "/", 1);
}

// "." and ".." as written, with "%2e" standing for a dot.
int dot_count(const char* s, uint32_t n) {
  int dots = 0;
  for (uint32_t k = 0; k < n; dots++) {
    if (s[k] == '.')
      k += 1;
    else if (n - k >= 3 && s[k] == '%' && s[k + 1] == '2' && (s[k + 2] | 0x20) == 'e')
      k += 3;
    else
      return 0;
    if (dots == 2) return 0;
  }
  return dots;
}

void query_and_fragment(parser* p) {
  p->url->path_end = written(p);
  if (!at_end(p) && current(p) == '?') {
    uint32_t start = p->i;
    while (!at_end(p) && current(p) != '#') p->i++;
    put(p, p->in + start, p->i - start);
  }
  // The "?" and "#" are kept with their parts, so a missing query has length 0 and an empty one
  // length 1. Both parts are copied as written.
  p->url->fragment = written(p);
  if (!at_end(p)) put(p, p->in + p->i, p->n - p->i);
  p->i = p->n;
}

// Path segments from the current position, each written with its "/", dot segments applied as
// they end; then the query and fragment.
unsigned path_state(parser* p) {
  for (;;) {
    uint32_t start = written(p);
    p->segment_starts[p->segment_count++] = start;
    put(p, "/", 1);
    uint32_t from = p->i;
    while (!at_end(p) && !is_slash(p, current(p)) && current(p) != '?' && current(p) != '#') p->i++;
    put(p, p->in + from, p->i - from);
    // Checked before the dot handling, which cuts the output at recorded offsets and may read it
    // back for a drive letter.
    if (!room_left(p)) return MOX_URL_NO_ROOM;
    bool slash = !at_end(p) && is_slash(p, current(p));
    int dots = dot_count(p->in + from, p->i - from);
    if (dots > 0) {
      // The dot segment itself goes first, text and stack entry, so that shorten_path then finds
      // the real segment before it on top.
      mox_buf_truncate(p->out, start);
      p->segment_count--;
      if (dots == 2) shorten_path(p);
      // A dot segment at the end leaves a directory: "/a/b/.." becomes "/a/", not "/a".
      if (!slash) push_empty_segment(p);
    }
    if (!slash) break;
    p->i++;
  }
  query_and_fragment(p);
  return room_left(p) ? MOX_URL_OK : MOX_URL_NO_ROOM;
}

// The path of a URL with a host: a special one always has at least "/".
unsigned path_start_state(parser* p) {
  p->url->path = written(p);
  if (p->url->special) {
    if (!at_end(p) && is_slash(p, current(p))) p->i++;
    return path_state(p);
  }
  if (at_end(p) || current(p) == '?' || current(p) == '#') {
    query_and_fragment(p);
    return room_left(p) ? MOX_URL_OK : MOX_URL_NO_ROOM;
  }
  if (current(p) == '/') p->i++;
  return path_state(p);
}

// Writes a numeric host as dotted decimal over the domain written from host_start; false when
// the domain ends in a number but is not an IPv4 address.
bool rewrite_ipv4(parser* p, uint32_t host_start) {
  const char* data = p->out->data;
  uint32_t end = written(p);
  // One trailing dot is ignored, so "1.2.3.4." is read as an address and written without it.
  if (end > host_start && data[end - 1] == '.') end--;
  uint32_t last_start = end;
  while (last_start > host_start && data[last_start - 1] != '.') last_start--;
  if (last_start == end) return true;  // "a." or ".": no number at the end
  bool all_digits = true;
  for (uint32_t k = last_start; k < end; k++)
    all_digits = all_digits && mox_is_digit(static_cast<unsigned char>(data[k]));
  // The last label alone decides whether the host must be an address. All-digit labels count even
  // when they do not parse, so "a.09" is refused below rather than kept as a name.
  if (!all_digits && ipv4_part(data + last_start, end - last_start) == IPV4_PART_FAILED) return true;

  uint64_t parts[4];
  uint32_t count = 0;
  // Runs to k == end inclusive, but the last label is known not to be empty, so an empty part can
  // only come from doubled dots, as in "1..2", and fails.
  for (uint32_t k = host_start; k <= end;) {
    uint32_t stop = k;
    while (stop < end && data[stop] != '.') stop++;
    if (count == 4) return false;
    parts[count] = ipv4_part(data + k, stop - k);
    if (parts[count] == IPV4_PART_FAILED) return false;
    count++;
    k = stop + 1;
  }
  uint64_t address = parts[count - 1];
  if (address >= (uint64_t(1) << (8 * (5 - count)))) return false;
  for (uint32_t k = 0; k + 1 < count; k++) {
    if (parts[k] > 255) return false;
    address += parts[k] << (8 * (3 - k));
  }
  // The parts are numbers by now, so the text they were read from can be cut away; data is not
  // used after this.
  mox_buf_truncate(p->out, host_start);
  char dotted[16];
  int length = std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", unsigned(address >> 24),
                             unsigned((address >> 16) & 255), unsigned((address >> 8) & 255), unsigned(address & 255));
  put(p, dotted, uint32_t(length));
  return true;
}

// The eight pieces of the IPv6 address in s[0, n); false when it is not one.
bool ipv6_pieces(const char* s, uint32_t n, uint16_t pieces[8]) {
  uint32_t value[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t piece = 0, at = 0;
  int32_t compress = -1;
  // Reads past the end give 0, which is no colon, dot or digit, so the look-ahead below needs no
  // bounds checks of its own.
  auto c = [&](uint32_t k) { return k < n ? static_cast<unsigned char>(s[k]) : 0u; };
  if (c(0) == ':') {
    if (c(1) != ':') return false;
    at = 2;
    // The "::" takes up one piece, left at zero, and compress is the index of the piece after it.
    // The loop after parsing widens the gap.
    compress = int32_t(++piece);
  }
  while (at < n) {
    if (piece == 8) return false;
    if (c(at) == ':') {
      // A second "::" would make the length of the gap ambiguous. The first colon of a "::" after
      // a piece is consumed with that piece, so a colon seen here is the second one.
      if (compress >= 0) return false;
      at++;
      compress = int32_t(++piece);
      continue;
    }
    uint32_t number = 0, length = 0;
    while (length < 4 && at < n && mox_is_hex_digit(c(at))) number = number * 16 + mox_hex_value(c(at++)), length++;
    if (c(at) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0 || piece > 6) return false;
      // The digits were read as hexadecimal, so the cursor steps back to read them again as
      // decimal. Two pieces must still be free, hence the limit of 6 above.
      at -= length;
      uint32_t seen = 0;
      while (at < n) {
        if (seen > 0) {
          if (c(at) != '.' || seen >= 4) return false;
          at++;
        }
        if (!mox_is_digit(c(at))) return false;
        int32_t part = -1;
        while (at < n && mox_is_digit(c(at))) {
          // A further digit after a leading zero is refused: "0" is valid, "01" is not.
          if (part == 0) return false;
          part = (part < 0 ? 0 : part * 10) + int32_t(c(at++) - '0');
          if (part > 255) return false;
        }
        value[piece] = value[piece] * 0x100 + uint32_t(part);
        // Two decimal parts make one piece: 192 and 168 give 192 * 256 + 168, which is c0a8.
        if (++seen == 2 || seen == 4) piece++;
      }
      if (seen != 4) return false;
      break;
    }
    if (c(at) == ':') {
      // A single colon at the end is refused, while "1::" passes because a second colon follows.
      if (++at == n) return false;
    } else if (at < n) {
      return false;
    }
    value[piece++] = number;
  }
  if (compress >= 0) {
    // Moves the pieces after "::" to the end by swapping them with zeros, last one first. For
    // "::1" compress is 1 and piece 2, so one swap exchanges value[1] with value[7] and leaves
    // seven zeros before the 1.
    for (uint32_t swaps = piece - uint32_t(compress), last = 7; last != 0 && swaps > 0; last--, swaps--) {
      uint32_t other = uint32_t(compress) + swaps - 1;
      uint32_t kept = value[last];
      value[last] = value[other];
      value[other] = kept;
    }
  } else if (piece != 8) {
    return false;
  }
  for (int k = 0; k < 8; k++) pieces[k] = uint16_t(value[k]);
  return true;
}

// "[address]" with the longest run of two or more zero pieces written as "::".
void put_ipv6(parser* p, const uint16_t pieces[8]) {
  // Starting best at 1 leaves a lone zero piece written out, and the strict comparison below keeps
  // the first of two equally long runs.
  int32_t compress = -1, best = 1;
  for (int32_t k = 0; k < 8;) {
    int32_t run = 0;
    while (k + run < 8 && pieces[k + run] == 0) run++;
    if (run > best) compress = k, best = run;
    k += run > 0 ? run : 1;
  }
  put(p, "[", 1);
  for (int32_t k = 0; k < 8; k++) {
    if (k == compress) {
      // The piece before the run has already written its own colon, so one more completes the
      // "::"; at the start both are needed.
      put(p, k == 0 ? "::" : ":", k == 0 ? 2 : 1);
      k += best - 1;
      continue;
    }
    char hex[8];
    int length = std::snprintf(hex, sizeof hex, k == 7 ? "%x" : "%x:", unsigned(pieces[k]));
    put(p, hex, uint32_t(length));
  }
  put(p, "]", 1);
}

// Writes the host in[from, to); false when it is not a valid host for the scheme.
bool host_state(parser* p, uint32_t from, uint32_t to) {
  const char* in = p->in;
  if (to > from && in[from] == '[') {
    uint16_t pieces[8];
    if (to - from < 3 || in[to - 1] != ']' || !ipv6_pieces(in + from + 1, to - from - 2, pieces)) return false;
    put_ipv6(p, pieces);
    return true;
  }
  // Hosts of other schemes are checked but copied as typed, with no lowering of case, percent
  // decoding or IPv4 rewriting. An empty host never gets here from the callers.
  if (!p->url->special) {
    for (uint32_t k = from; k < to; k++)
      if (forbidden_in_host(static_cast<unsigned char>(in[k]))) return false;
    put(p, in + from, to - from);
    return true;
  }
  uint32_t host_start = written(p);
  for (uint32_t k = from; k < to; k++) {
    unsigned char c = static_cast<unsigned char>(in[k]);
    // Escapes are decoded before the forbidden test, so "%2F" is refused just like a plain "/". A
    // decoded "%" is refused too, so no escape is left in the written host.
    if (c == '%' && to - k >= 3 && mox_is_hex_digit(static_cast<unsigned char>(in[k + 1])) &&
        mox_is_hex_digit(static_cast<unsigned char>(in[k + 2]))) {
      c = static_cast<unsigned char>(mox_hex_value(static_cast<unsigned char>(in[k + 1])) * 16 +
                                     mox_hex_value(static_cast<unsigned char>(in[k + 2])));
      k += 2;
    } else if (c == '%') {
      return false;
    }
    if (forbidden_in_domain(c)) return false;
    char lower = static_cast<char>(mox_ascii_lower(c));
    put(p, &lower, 1);
  }
  if (written(p) == host_start) return false;
  // Running out of room is not a bad host: true lets the path step that follows report
  // MOX_URL_NO_ROOM.
  if (!room_left(p)) return true;
  return rewrite_ipv4(p, host_start);
}

// Writes ":port" from in[from, to) unless it is empty or the scheme's default; false when it
// is not a port number.
bool port_state(parser* p, uint32_t from, uint32_t to) {
  uint32_t value = 0;
  for (uint32_t k = from; k < to; k++) {
    unsigned char c = static_cast<unsigned char>(p->in[k]);
    if (!mox_is_digit(c)) return false;
    value = value * 10 + uint32_t(c - '0');
    // Tested after each digit, which also keeps value from overflowing on a long input. Leading
    // zeros are harmless: "0080" is 80 and is dropped for http.
    if (value > 65535) return false;
  }
  if (to == from || int32_t(value) == p->default_port) return true;
  char digits[8];
  int length = std::snprintf(digits, sizeof digits, ":%u", unsigned(value));
  put(p, digits, uint32_t(length));
  return true;
}

// The last "@" ends the credentials, so earlier ones are escaped: "a@b@h" is written "a%40b@h" and
// splits at the same place when read again.
void put_userinfo_part(parser* p, uint32_t from, uint32_t to) {
  for (uint32_t k = from; k < to; k++) {
    if (p->in[k] == '@')
      put(p, "%40", 3);
    else
      put(p, p->in + k, 1);
  }
}

// "//" already read: credentials, host and port up to the path, then the path.
unsigned authority_state(parser* p) {
  const char* in = p->in;
  uint32_t from = p->i, end = p->i;
  while (end < p->n && !is_slash(p, static_cast<unsigned char>(in[end])) && in[end] != '?' && in[end] != '#') end++;
  uint32_t at = end;
  for (uint32_t k = end; k > from; k--)
    if (in[k - 1] == '@') {
      at = k - 1;
      break;
    }
  put(p, "//", 2);
  p->url->authority = int32_t(written(p));
  uint32_t host_from = from;
  if (at != end) {
    host_from = at + 1;
    if (host_from == end) return MOX_URL_FAILURE;
    uint32_t colon = from;
    while (colon < at && in[colon] != ':') colon++;
    // Empty credentials, or a lone ":", are dropped along with their "@". An empty password loses
    // its colon, so "u:@h" becomes "u@h", but ":p@h" keeps its empty name.
    if (at > from && !(colon == from && colon + 1 == at)) {
      put_userinfo_part(p, from, colon);
      if (colon + 1 < at) {
        put(p, ":", 1);
        put_userinfo_part(p, colon + 1, at);
      }
      put(p, "@", 1);
    }
  }
  p->url->host = written(p);
  uint32_t port_colon = end;
  // Colons inside brackets belong to an IPv6 address and must not be taken for the start of the
  // port.
  bool bracket = false;
  for (uint32_t k = host_from; k < end; k++) {
    if (in[k] == '[') bracket = true;
    if (in[k] == ']') bracket = false;
    if (in[k] == ':' && !bracket) {
      port_colon = k;
      break;
    }
  }
  bool empty_host = port_colon == host_from;
  if (empty_host && (port_colon < end || p->url->special)) return MOX_URL_FAILURE;
  if (port_colon > host_from && !host_state(p, host_from, port_colon)) return MOX_URL_FAILURE;
  if (port_colon < end && !port_state(p, port_colon + 1, end)) return MOX_URL_FAILURE;
  p->i = end;
  return path_start_state(p);
}

unsigned special_authority_ignore_slashes(parser* p) {
  while (!at_end(p) && (current(p) == '/' || current(p) == '\\')) p->i++;
  return authority_state(p);
}

bool base_is_file(const parser* p) {
  return p->base && p->base->scheme_len == 4 && std::memcmp(p->base->text, "file", 4) == 0;
}

// "file:" already written: an empty host or one named after "//" (localhost is empty), else the base's.
unsigned file_state(parser* p) {
  bool with_base = base_is_file(p);
  if (!at_end(p) && is_slash(p, current(p))) {
    p->i++;
    if (!at_end(p) && is_slash(p, current(p))) {
      p->i++;
      uint32_t from = p->i;
      while (!at_end(p) && !is_slash(p, current(p)) && current(p) != '?' && current(p) != '#') p->i++;
      put(p, "//", 2);
      p->url->authority = int32_t(written(p));
      p->url->host = written(p);
      if (p->i > from) {
        if (!host_state(p, from, p->i)) return MOX_URL_FAILURE;
        // Compared in the output, where the host is already lowercase and decoded, so "LOCALHOST"
        // is emptied as well.
        if (written(p) - p->url->host == 9 && std::memcmp(p->out->data + p->url->host, "localhost", 9) == 0)
          mox_buf_truncate(p->out, p->url->host);
      }
      return path_start_state(p);
    }
    // A single slash replaces the whole path but keeps the base's host if the base is a file URL;
    // otherwise the host is empty.
    if (with_base) {
      copy_base_authority(p);
    } else {
      put(p, "//", 2);
      p->url->authority = int32_t(written(p));
      p->url->host = written(p);
    }
    p->url->path = written(p);
    return path_state(p);
  }
  if (!with_base) {
    put(p, "//", 2);
    p->url->authority = int32_t(written(p));
    p->url->host = written(p);
    p->url->path = written(p);
    return path_state(p);
  }
  copy_base_authority(p);
  copy_base_path(p);
  if (at_end(p)) {
    copy_base_query(p);
    p->url->fragment = written(p);
    return MOX_URL_OK;
  }
  if (current(p) == '?') {
    query_and_fragment(p);
    return room_left(p) ? MOX_URL_OK : MOX_URL_NO_ROOM;
  }
  if (current(p) == '#') {
    copy_base_query(p);
    p->url->fragment = written(p);
    put(p, p->in + p->i, p->n - p->i);
    p->i = p->n;
    return MOX_URL_OK;
  }
  // The reference replaces the base's last segment, and the base's query is left behind.
  shorten_path(p);
  return path_state(p);
}

// A reference without its own authority, read against the base (scheme already written).
unsigned relative_state(parser* p) {
  if (!at_end(p) && is_slash(p, current(p))) {
    p->i++;
    // For special schemes two slashes of either kind open an authority, and further ones are
    // skipped; the check below handles "//" for the rest, where a third slash starts the path.
    if (p->url->special && !at_end(p) && is_slash(p, current(p))) {
      p->i++;
      return special_authority_ignore_slashes(p);
    }
    if (!at_end(p) && current(p) == '/') {
      p->i++;
      return authority_state(p);
    }
    copy_base_authority(p);
    p->url->path = written(p);
    return path_state(p);
  }
  copy_base_authority(p);
  copy_base_path(p);
  // An empty reference or a bare fragment keeps the base's path and query but not its fragment.
  if (at_end(p) || current(p) == '#') {
    copy_base_query(p);
    p->url->fragment = written(p);
    put(p, p->in + p->i, p->n - p->i);
    p->i = p->n;
    return room_left(p) ? MOX_URL_OK : MOX_URL_NO_ROOM;
  }
  if (current(p) == '?') {
    query_and_fragment(p);
    return room_left(p) ? MOX_URL_OK : MOX_URL_NO_ROOM;
  }
  // Against a base path "/a/b", the reference "c" drops "/b" and gives "/a/c". A base with an
  // empty path has nothing to drop and gives "/c".
  shorten_path(p);
  return path_state(p);
}

// The text is copied without splitting it at slashes, so dots in it mean nothing and segment_count
// stays 0.
unsigned opaque_path_state(parser* p) {
  p->url->opaque = 1;
  p->url->path = written(p);
  uint32_t from = p->i;
  while (!at_end(p) && current(p) != '?' && current(p) != '#') p->i++;
  put(p, p->in + from, p->i - from);
  query_and_fragment(p);
  return room_left(p) ? MOX_URL_OK : MOX_URL_NO_ROOM;
}

unsigned parse(parser* p) {
  const char* in = p->in;
  uint32_t scheme_end = 0;
  if (p->n > 0 && mox_is_ascii_letter(static_cast<unsigned char>(in[0]))) {
    uint32_t k = 1;
    while (k < p->n &&
           (mox_is_ascii_alnum(static_cast<unsigned char>(in[k])) || in[k] == '+' || in[k] == '-' || in[k] == '.'))
      k++;
    // A colon must directly follow the scheme characters: "a/b:c" stops at the slash and is read
    // as a relative reference.
    if (k < p->n && in[k] == ':') scheme_end = k;
  }
  if (scheme_end > 0) {
    for (uint32_t k = 0; k < scheme_end; k++) {
      char lower = mox_ascii_lower_char(in[k]);
      put(p, &lower, 1);
    }
    put(p, ":", 1);
    p->url->scheme_len = scheme_end;
    set_scheme_kind(p, p->out->data, scheme_end);
    p->i = scheme_end + 1;
    if (p->file) return file_state(p);
    if (p->url->special) {
      bool same_as_base =
          p->base && p->base->scheme_len == scheme_end && std::memcmp(p->base->text, p->out->data, scheme_end) == 0;
      // A special scheme equal to the base's, without "//" after it, is relative: "http:x" against
      // an http base names a path, but against an https base it names the host x.
      if (same_as_base && !(p->n - p->i >= 2 && in[p->i] == '/' && in[p->i + 1] == '/')) return relative_state(p);
      return special_authority_ignore_slashes(p);
    }
    if (!at_end(p) && current(p) == '/') {
      p->i++;
      if (!at_end(p) && current(p) == '/') {
        p->i++;
        return authority_state(p);
      }
      p->url->path = written(p);
      return path_state(p);
    }
    return opaque_path_state(p);
  }
  const mox_url* base = p->base;
  if (!base || (base->opaque && (p->n == 0 || in[0] != '#'))) return MOX_URL_FAILURE;
  if (base->opaque) {
    // Everything before the base's fragment is copied to the start of the output, so the base's
    // offsets hold here unchanged and only the fragment is new.
    put(p, base->text, base->fragment);
    *p->url = *base;
    p->url->fragment = written(p);
    put(p, in, p->n);
    p->i = p->n;
    return room_left(p) ? MOX_URL_OK : MOX_URL_NO_ROOM;
  }
  copy_base_scheme(p);
  return p->file ? file_state(p) : relative_state(p);
}

}  // namespace

unsigned mox_url_parse(const char* input, uint32_t n, const mox_url* base, unsigned flags, mox_buf* out, mox_url* url) {
  *url = mox_url{};
  // Marks a URL without an authority, as distinct from an empty host, which has an offset here.
  url->authority = -1;
  uint32_t first = 0, last = n;
  while (first < last && static_cast<unsigned char>(input[first]) <= 0x20) first++;
  while (last > first && static_cast<unsigned char>(input[last - 1]) <= 0x20) last--;

  // Tabs and newlines inside are dropped from a copy; slashes bound the path segments.
  uint32_t breaks = 0, slashes = 0;
  for (uint32_t k = first; k < last; k++) {
    char c = input[k];
    breaks += c == '\t' || c == '\n' || c == '\r';
    slashes += c == '/' || c == '\\';
  }
  // Each round of path_state but the last consumes a slash, and a base path adds its own segments
  // first. "a/b" on a base with 3 segments reserves 1 + 2 + 3 = 6 entries.
  uint64_t segment_bound = uint64_t(slashes) + 2 + (base ? base->segments : 0);
  uint32_t* segment_starts = static_cast<uint32_t*>(mox_buf_scratch(out, segment_bound * sizeof(uint32_t)));
  char* cleaned = breaks ? static_cast<char*>(mox_buf_scratch(out, last - first)) : nullptr;
  if (!segment_starts || (breaks && !cleaned)) {
    if (segment_starts) mox_buf_scratch_release(out, segment_starts);
    return MOX_URL_NO_ROOM;
  }
  const char* in = input + first;
  uint32_t length = last - first;
  if (breaks) {
    uint32_t kept = 0;
    for (uint32_t k = first; k < last; k++)
      if (input[k] != '\t' && input[k] != '\n' && input[k] != '\r') cleaned[kept++] = input[k];
    in = cleaned;
    length = kept;
  }

  parser p = {in, length, 0, base, flags, out, url, segment_starts, 0, -1, false};
  unsigned result = parse(&p);
  // Some state functions return MOX_URL_OK without looking at the buffer, so room is checked once
  // more for all of them.
  if (result == MOX_URL_OK && !room_left(&p)) result = MOX_URL_NO_ROOM;
  if (result == MOX_URL_OK) {
    url->segments = p.segment_count;
    url->len = written(&p);
    // A path starting with an empty segment and no host would read back as a host: "/." keeps it a path.
    if (url->authority < 0 && !url->opaque && p.segment_count > 1 && url->path_end - url->path >= 2 &&
        out->data[url->path + 1] == '/') {
      // These two bytes only make the output longer; the move below overwrites them. "a:/.//b"
      // parses to the path "//b" at offset 2, which moves to 4 behind "/.".
      put(&p, "..", 2);
      if (room_left(&p)) {
        std::memmove(out->data + url->path + 2, out->data + url->path, url->len - url->path);
        std::memcpy(out->data + url->path, "/.", 2);
        // The path starts after the "/.", so a later parse using this URL as its base does not
        // copy the marker as a segment.
        url->path += 2, url->path_end += 2, url->fragment += 2, url->len += 2;
      } else {
        result = MOX_URL_NO_ROOM;
      }
    }
    // Set after the last write, since growing the buffer may move it. The text stays in out and is
    // not copied.
    url->text = out->data;
  }
  if (cleaned) mox_buf_scratch_release(out, cleaned);
  mox_buf_scratch_release(out, segment_starts);
  return result;
}
