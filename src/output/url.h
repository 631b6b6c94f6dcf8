// URL parsing and resolution as browsers do it (the WHATWG URL standard's basic parser): a
// reference is read against a parsed base URL and written out serialized, in one pass, linear
// in the lengths of the reference and the base.
//
// What browsers do and this parser also does: leading and trailing C0 controls and spaces and
// every tab, LF and CR are removed; schemes and ASCII host letters fold to lower case; "\" is
// "/" in special schemes (http, https, ws, wss, ftp, file); "http:g" against an http base is
// relative; "%2e" counts as "." in dot segments; default ports are dropped; numeric hosts are
// written as dotted IPv4, IPv6 addresses in their shortest form; a base with an opaque path
// ("mailto:x", "data:...") resolves only a fragment; an empty host of a special scheme, a bad
// port or a forbidden host character is a failure.
// What it leaves to the reader of the result: no percent-encoding is added (non-ASCII and
// spaces stay as written) and internationalised host names stay in Unicode.
//
// Ownership: a parsed URL is a record of offsets into the buffer it was written into; it owns
// nothing and lives as long as that buffer's contents. Scratch memory comes from the buffer's
// allocator and is released before the parse returns.
#ifndef MOX_OUTPUT_URL_H
#define MOX_OUTPUT_URL_H

#include "buf.h"

#include <cstdint>

// A serialized URL and where its parts start.
struct mox_url {
  const char* text;     // the serialization (not owned)
  uint32_t len;         // its length in bytes
  uint32_t scheme_len;  // text[0, scheme_len) is the scheme, then ":"
  int32_t authority;    // offset just after "//", or -1 when the URL has no host
  uint32_t host;        // offset of the host, after any "user:password@"
  uint32_t path;        // offset of the path
  uint32_t path_end;    // offset of "?" or "#" or len
  uint32_t fragment;    // offset of "#", or len when there is none
  uint32_t segments;    // number of path segments
  uint8_t special;      // http, https, ws, wss, ftp or file
  uint8_t opaque;       // the path is opaque ("mailto:x"): nothing relative resolves against it
};

enum mox_url_result : unsigned {
  MOX_URL_OK = 0,
  MOX_URL_FAILURE = 1,  // not a URL, or a relative reference with no base to resolve it
  MOX_URL_NO_ROOM = 2   // the buffer failed or passed its cap
};

// Flags of mox_url_parse.
constexpr unsigned MOX_URL_DROP_BASE_CREDENTIALS = 1;  // a user name and password taken from the base are left out

// Parses input (n bytes) against base (null for none), appending the serialization to out (which
// must be empty) and describing it in *url (whose text points into out, valid until out grows).
unsigned mox_url_parse(const char* input, uint32_t n, const mox_url* base, unsigned flags, mox_buf* out, mox_url* url);

#endif
