// What the R input layer cannot do in R, or not within bounded memory: the kind of a file (a
// pipe or a device blocks or never ends when read, a link to a folder can make a walk endless),
// the encoding a connection converts its text from, and decoding bytes of a single-byte
// encoding or of UTF-16 to UTF-8 (R's vectors would take tens of bytes per input byte).
#include "r_binding.h"

#include <sys/stat.h>

#include <cstdint>

// The connections header names members `class` and `private`, C++ keywords.
#define class class_name
#define private private_data
#include <R_ext/Connections.h>
#undef private
#undef class
#if R_CONNECTIONS_VERSION != 1
#error "the R connections interface changed: check the members read here"
#endif

namespace {

enum file_kind { FILE_MISSING = 0, FILE_REGULAR = 1, FILE_FOLDER = 2, FILE_LINK = 3, FILE_SPECIAL = 4 };

int kind_of(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return FILE_REGULAR;
  if (S_ISDIR(info.st_mode)) return FILE_FOLDER;
  if (S_ISLNK(info.st_mode)) return FILE_LINK;
  return FILE_SPECIAL;
}

}  // namespace

// The kind of each path (codes of file_kind; NA paths are missing). With follow FALSE a
// symbolic link is reported as a link, not as what it points to.
extern "C" SEXP C_mox_file_kinds(SEXP paths, SEXP follow) {
  if (!Rf_isString(paths)) return R_NilValue;
  const bool follow_links = Rf_asLogical(follow) == TRUE;
  const R_xlen_t n = XLENGTH(paths);
  SEXP kinds = PROTECT(Rf_allocVector(INTSXP, n));
  int* out = INTEGER(kinds);
  for (R_xlen_t i = 0; i < n; i++) {
    mox_r_check_interrupt(i);
    SEXP path = STRING_ELT(paths, i);
    out[i] = FILE_MISSING;
    if (path == NA_STRING) continue;
    const char* name = R_ExpandFileName(Rf_translateChar(path));
    struct stat info;
    if ((follow_links ? stat(name, &info) : lstat(name, &info)) == 0) out[i] = kind_of(info);
  }
  UNPROTECT(1);
  return kinds;
}

// The encoding an R connection converts its text from ("native.enc" when it converts none).
extern "C" SEXP C_mox_connection_encoding(SEXP con) {
  Rconnection connection = R_GetConnection(con);
  return Rf_mkString(connection->encname);
}

namespace {

// The status of a decoding that needs more memory than its budget (input and output), or null.
SEXP decode_over_budget(R_xlen_t input, uint64_t output, SEXP budget) {
  const double need = static_cast<double>(input) + static_cast<double>(output);
  if (need > Rf_asReal(budget) || output > static_cast<uint64_t>(R_XLEN_T_MAX))
    return mox_r_status(MOX_STATUS_NO_MEMORY, need);
  return nullptr;
}

// The next code point of UTF-16 code units, at unit i (advanced past it): a pair of surrogates
// joins, a lone surrogate is U+FFFD.
uint32_t next_utf16(const Rbyte* in, R_xlen_t units, bool big_endian, R_xlen_t& i) {
  auto unit = [&](R_xlen_t k) -> uint32_t {
    return big_endian ? (uint32_t(in[2 * k]) << 8) | in[2 * k + 1] : (uint32_t(in[2 * k + 1]) << 8) | in[2 * k];
  };
  const uint32_t first = unit(i++);
  if (first < 0xD800 || first > 0xDFFF) return first;
  if (first <= 0xDBFF && i < units) {
    const uint32_t second = unit(i);
    if (second >= 0xDC00 && second <= 0xDFFF) {
      i++;
      return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }
  }
  return MOX_REPLACEMENT_CHARACTER;
}

// UTF-8 of a decoded code point; unlike mox_utf8_encode, U+0000 stays a NUL byte for the parser.
unsigned utf8_of(uint32_t code, unsigned char out[4]) {
  if (code == 0) {
    out[0] = 0;
    return 1;
  }
  return mox_utf8_encode(code, out);
}

}  // namespace

// Bytes of a single-byte encoding to UTF-8 through table (the code point of each byte value);
// the input itself when every byte is below 0x80. A status object (code 2) instead when the
// input and the output together pass budget bytes, found before the output is allocated.
extern "C" SEXP C_mox_decode_single_byte(SEXP bytes, SEXP table, SEXP budget) {
  if (TYPEOF(bytes) != RAWSXP || TYPEOF(table) != INTSXP || XLENGTH(table) != 256) return R_NilValue;
  unsigned char utf8[256][4];
  unsigned width[256];
  for (int b = 0; b < 256; b++) {
    if (b < 0x80) {
      utf8[b][0] = static_cast<unsigned char>(b);
      width[b] = 1;
    } else {
      width[b] = utf8_of(static_cast<uint32_t>(INTEGER(table)[b]), utf8[b]);
    }
  }
  const Rbyte* in = RAW(bytes);
  const R_xlen_t n = XLENGTH(bytes);
  uint64_t total = 0;
  for (R_xlen_t i = 0; i < n; i++) total += width[in[i]];
  if (SEXP status = decode_over_budget(n, total, budget)) return status;
  if (total == static_cast<uint64_t>(n)) return bytes;
  SEXP out = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(total)));
  Rbyte* at = RAW(out);
  for (R_xlen_t block = 0; block < n; block += MOX_DECODE_CHECK_EVERY) {
    R_CheckUserInterrupt();
    const R_xlen_t end = block + MOX_DECODE_CHECK_EVERY < n ? block + MOX_DECODE_CHECK_EVERY : n;
    for (R_xlen_t i = block; i < end; i++) {
      const unsigned char byte = in[i];
      if (byte < 0x80) {
        *at++ = byte;
        continue;
      }
      const unsigned char* code = utf8[byte];
      at[0] = code[0];
      at[1] = code[1];
      if (width[byte] > 2) at[2] = code[2];
      if (width[byte] > 3) at[3] = code[3];
      at += width[byte];
    }
  }
  UNPROTECT(1);
  return out;
}

// UTF-16 bytes (big-endian when big_endian is TRUE) to UTF-8: pairs of surrogates join, a lone
// surrogate and an odd last byte become U+FFFD. A status object (code 2) instead when the input
// and the output together pass budget bytes, found before the output is allocated.
extern "C" SEXP C_mox_decode_utf16(SEXP bytes, SEXP big_endian, SEXP budget) {
  if (TYPEOF(bytes) != RAWSXP) return R_NilValue;
  const bool big = Rf_asLogical(big_endian) == TRUE;
  const Rbyte* in = RAW(bytes);
  const R_xlen_t n = XLENGTH(bytes);
  const R_xlen_t units = n / 2;
  unsigned char code[4];
  uint64_t total = n % 2 ? 3 : 0;
  for (R_xlen_t i = 0; i < units;) total += utf8_of(next_utf16(in, units, big, i), code);
  if (SEXP status = decode_over_budget(n, total, budget)) return status;
  SEXP out = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(total)));
  Rbyte* at = RAW(out);
  for (R_xlen_t i = 0; i < units;) {
    R_CheckUserInterrupt();
    const R_xlen_t end = i + MOX_DECODE_CHECK_EVERY / 2 < units ? i + MOX_DECODE_CHECK_EVERY / 2 : units;
    while (i < end) at += utf8_of(next_utf16(in, units, big, i), at);
  }
  if (n % 2) at += mox_utf8_encode(MOX_REPLACEMENT_CHARACTER, at);
  UNPROTECT(1);
  return out;
}

// How UTF-8-like bytes are: c(well-formed sequences of two or more bytes, broken sequences),
// each broken sequence counted once as the decoder replaces it. Decides whether undeclared
// bytes are UTF-8 with a few faults or text in some other encoding.
extern "C" SEXP C_mox_utf8_tally(SEXP bytes) {
  if (TYPEOF(bytes) != RAWSXP) return R_NilValue;
  const unsigned char* in = RAW(bytes);
  const size_t n = size_t(XLENGTH(bytes));
  double multibyte = 0, broken = 0;
  size_t i = 0;
  while (i < n) {
    R_CheckUserInterrupt();
    const size_t block = size_t(MOX_DECODE_CHECK_EVERY);
    const size_t end = n - i > block ? i + block : n;
    while (i < end) {
      if (in[i] < 0x80) {
        i++;
        continue;
      }
      const mox_utf8_char c = mox_utf8_decode(in + i, n - i);
      if (c.code < 0)
        broken++;
      else
        multibyte++;
      i += c.length;
    }
  }
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(out)[0] = multibyte;
  REAL(out)[1] = broken;
  UNPROTECT(1);
  return out;
}
