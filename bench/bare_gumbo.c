/* The bare parser as a yardstick: gumbo_parse_with_options with the library's default options,
 * then gumbo_destroy_output, over files held in memory.
 *
 *   bare_gumbo MANIFEST REPEATS MIN_BYTES
 *
 * MANIFEST has one "group<TAB>path" line per file. Each timed pass parses every file of a group;
 * a group smaller than MIN_BYTES is parsed several times within one pass so that short groups
 * are not lost in clock resolution, and the time is divided back to one pass. The same rule is
 * used by bench.R, so both sides time the same work.
 *
 * Output, tab-separated on stdout:
 *   time  group  repeat  seconds_per_pass  bytes  files
 *   mem   group  peak_bytes_summed_over_files  bytes  files
 * The memory lines come from one untimed pass with a counting allocator; the timed passes use
 * the default allocator, as a plain user of the library would.
 *
 * Compiled with -DBARE_GUMBO_FOR_R as a shared object instead, the file gives R one routine,
 * bare_gumbo_parse(raw), that parses and destroys one page, so that bench.R can time the bare
 * parser inside the same R process as moxdom, turn about with it. */
#define _POSIX_C_SOURCE 200809L
#include <gumbo.h>

#ifdef BARE_GUMBO_FOR_R
#include <Rinternals.h>

SEXP bare_gumbo_parse(SEXP bytes) {
  if (TYPEOF(bytes) != RAWSXP) Rf_error("bare_gumbo_parse needs a raw vector");
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, (const char*)RAW(bytes), (size_t)XLENGTH(bytes));
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return R_NilValue;
}
#else

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct {
  char* group;
  char* data;
  size_t length;
} page;

typedef struct {
  char* name;
  size_t first; /* pages of one group are contiguous: the manifest lists them together */
  size_t count;
  uint64_t bytes;
} group;

static void die(const char* what, const char* detail) {
  fprintf(stderr, "bare_gumbo: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
  exit(1);
}

static void* xrealloc(void* p, size_t n) {
  void* q = realloc(p, n);
  if (!q) die("out of memory", NULL);
  return q;
}

static char* read_file(const char* path, size_t* length) {
  FILE* f = fopen(path, "rb");
  if (!f) die("cannot open", path);
  size_t cap = 1 << 16, n = 0;
  char* buf = xrealloc(NULL, cap);
  for (;;) {
    if (n == cap) buf = xrealloc(buf, cap *= 2);
    size_t got = fread(buf + n, 1, cap - n, f);
    if (got == 0) break;
    n += got;
  }
  if (ferror(f)) die("cannot read", path);
  fclose(f);
  *length = n;
  return buf;
}

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

/* The counting allocator keeps each block's size in a header so that frees can be subtracted;
 * 16 bytes keeps the caller's pointer as aligned as malloc's. */
typedef struct {
  uint64_t live;
  uint64_t peak;
} counter;

static void* counting_alloc(void* userdata, size_t size) {
  counter* c = userdata;
  unsigned char* block = malloc(size + 16);
  if (!block) die("out of memory", NULL);
  memcpy(block, &size, sizeof size);
  c->live += size;
  if (c->live > c->peak) c->peak = c->live;
  return block + 16;
}

static void counting_free(void* userdata, void* address) {
  if (!address) return;
  counter* c = userdata;
  unsigned char* block = (unsigned char*)address - 16;
  size_t size;
  memcpy(&size, block, sizeof size);
  c->live -= size;
  free(block);
}

int main(int argc, char** argv) {
  if (argc != 4) die("usage: bare_gumbo MANIFEST REPEATS MIN_BYTES", NULL);
  int repeats = atoi(argv[2]);
  double min_bytes = atof(argv[3]);
  if (repeats < 1) die("REPEATS must be at least 1", NULL);

  FILE* manifest = fopen(argv[1], "r");
  if (!manifest) die("cannot open", argv[1]);
  page* pages = NULL;
  size_t n_pages = 0;
  group* groups = NULL;
  size_t n_groups = 0;
  char* line = NULL;
  size_t line_cap = 0;
  ssize_t got;
  while ((got = getline(&line, &line_cap, manifest)) > 0) {
    if (line[got - 1] == '\n') line[--got] = '\0';
    char* tab = strchr(line, '\t');
    if (!tab) continue;
    *tab = '\0';
    pages = xrealloc(pages, (n_pages + 1) * sizeof *pages);
    page* p = &pages[n_pages];
    p->group = strdup(line);
    p->data = read_file(tab + 1, &p->length);
    if (n_groups == 0 || strcmp(groups[n_groups - 1].name, p->group) != 0) {
      for (size_t g = 0; g < n_groups; g++)
        if (strcmp(groups[g].name, p->group) == 0) die("manifest lists a group in two places", p->group);
      groups = xrealloc(groups, (n_groups + 1) * sizeof *groups);
      groups[n_groups] = (group){p->group, n_pages, 0, 0};
      n_groups++;
    }
    groups[n_groups - 1].count++;
    groups[n_groups - 1].bytes += p->length;
    n_pages++;
  }
  free(line);
  fclose(manifest);
  if (n_pages == 0) die("the manifest names no files", argv[1]);

  /* Untimed: peak bytes the parser holds while parsing each page, summed per group. This pass
   * also warms the caches and the heap before the timed passes. */
  for (size_t g = 0; g < n_groups; g++) {
    uint64_t peak_sum = 0;
    for (size_t i = groups[g].first; i < groups[g].first + groups[g].count; i++) {
      counter c = {0, 0};
      GumboOptions options = kGumboDefaultOptions;
      options.allocator = counting_alloc;
      options.deallocator = counting_free;
      options.userdata = &c;
      GumboOutput* output = gumbo_parse_with_options(&options, pages[i].data, pages[i].length);
      gumbo_destroy_output(&options, output);
      peak_sum += c.peak;
    }
    printf("mem\t%s\t%llu\t%llu\t%zu\n", groups[g].name, (unsigned long long)peak_sum,
           (unsigned long long)groups[g].bytes, groups[g].count);
  }

  for (int r = 1; r <= repeats; r++) {
    for (size_t g = 0; g < n_groups; g++) {
      int inner = 1;
      if ((double)groups[g].bytes < min_bytes && groups[g].bytes > 0)
        inner = (int)((min_bytes + (double)groups[g].bytes - 1) / (double)groups[g].bytes);
      double start = now();
      for (int k = 0; k < inner; k++) {
        for (size_t i = groups[g].first; i < groups[g].first + groups[g].count; i++) {
          GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, pages[i].data, pages[i].length);
          gumbo_destroy_output(&kGumboDefaultOptions, output);
        }
      }
      double per_pass = (now() - start) / inner;
      printf("time\t%s\t%d\t%.9f\t%llu\t%zu\n", groups[g].name, r, per_pass,
             (unsigned long long)groups[g].bytes, groups[g].count);
      fflush(stdout);
    }
  }
  return 0;
}
#endif
