/* Payload providers: the unpacked folder and the "QVK1" package. */
#define _GNU_SOURCE
#include "install/qvc/qv_payload.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Offers the add-on's files from two sources, an unpacked folder or a package in memory, behind
   the same three calls: check, stage and count. Each constructor puts a heap record in ctx, and
   its callbacks cast ctx back to that record type. Check compares the ".toc" versions with the
   wanted one and stores the guide engine's version in the record, where the payload's
   guide_version points, so that text is empty until a check has passed. Stage does not repeat the
   check; a caller who needs it must run it first. Each kind of payload has to be released by its
   own free function. */
const char* const qv_folders[QV_FOLDER_COUNT] = {"DovraneSuite", "DovraneSuite_QuestData", "DovraneSuite_RouteData",
                                                 "DovraneSuite_Plans", "Thandrel"};

const char* const qv_plans_data[QV_PLANS_DATA_COUNT] = {"Plans.lua", "Tickets.lua", "Prices.lua"};

/* Kept out of qv_folders because it is required only when the guide engine is there, and refused
   when it is there alone. */
static const char kLanguages[] = "DovraneSuite_Languages";
static const char kGuideToc[] = "DovraneSuite/GuideEngine/DovraneGuide/DovraneGuide.toc";
static const char kLanguagesToc[] = "DovraneSuite_Languages/DovraneSuite_Languages.toc";
static const char kLodemarkMsg[] =
    "there is a small stand-in folder from an earlier Dovrane Suite in it, which Dovrane Suite "
    "does not install";
static const char kNotStandin[] = "the Thandrel folder is not the stand-in (no code)";
static const char kNoGuideVersion[] = "the guide engine inside DovraneSuite has no version";
/* Takes the folder name first, then the wanted version. */
static const char kMissingOrNot[] = "%s is missing or is not version %s";
static const char kLanguagesAlone[] = "the %s folder is there but the guide engine inside DovraneSuite is not";

/* ---- folder payload ------------------------------------------------------ */

typedef struct dir_payload {
  /* Owned copy of the folder's path, freed by qv_payload_dir_free. */
  char* dir;
  /* A longer version is cut to 31 characters, and the ".toc" values are then compared with the cut
     text. */
  char version[32];
  /* Filled by dir_check; the qv_payload points at this buffer, so it must live as long as the
     payload is used. */
  char guide_version[64];
} dir_payload;

/* 1 when the ".toc" at dir/rel is a regular file whose version is want. */
static int toc_is(const char* dir, const char* rel, const char* want) {
  char* p = qv_path(dir, rel, (char*)0);
  if (!p) return 0;
  char v[64] = "";
  int ok = qv_is_file(p) && qv_toc_version(p, v, sizeof v) == QV_OK && strcmp(v, want) == 0;
  free(p);
  return ok;
}

static bool dir_check(void* ctx, char* err, size_t size) {
  dir_payload* d = (dir_payload*)ctx;
  if (!d) {
    qv_put_err(err, size, "%s", "the payload could not be read");
    return false;
  }
  for (int i = 0; i < QV_FOLDER_COUNT; i++) {
    char rel[128];
    /* For i = 1 this gives "DovraneSuite_QuestData/DovraneSuite_QuestData.toc". */
    snprintf(rel, sizeof rel, "%s/%s.toc", qv_folders[i], qv_folders[i]);
    if (!toc_is(d->dir, rel, d->version)) {
      qv_put_err(err, size, kMissingOrNot, qv_folders[i], d->version);
      return false;
    }
  }
  char* thandrel = qv_path(d->dir, "Thandrel", (char*)0);
  int standin = thandrel && qv_is_standin(thandrel);
  free(thandrel);
  if (!standin) {
    qv_put_err(err, size, "%s", kNotStandin);
    return false;
  }

  /* Cleared first so that a repeated check cannot leave the version found by an earlier one. */
  d->guide_version[0] = 0;
  int ok = 1;
  char* lodemark = qv_path(d->dir, "Lodemark", (char*)0);
  char* guide = qv_path(d->dir, kGuideToc, (char*)0);
  char* languages = qv_path(d->dir, kLanguages, (char*)0);
  /* The three paths are made before any is tested, so every outcome below reaches the same three
     frees. */
  if (!lodemark || !guide || !languages) {
    qv_put_err(err, size, "%s", "the payload could not be read");
    ok = 0;
  } else if (qv_exists(lodemark)) {
    qv_put_err(err, size, "%s", kLodemarkMsg);
    ok = 0;
  } else if (qv_is_file(guide)) {
    if (qv_toc_version(guide, d->guide_version, sizeof d->guide_version) != QV_OK) {
      qv_put_err(err, size, "%s", kNoGuideVersion);
      ok = 0;
    } else if (!toc_is(d->dir, kLanguagesToc, d->version)) {
      qv_put_err(err, size, kMissingOrNot, kLanguages, d->version);
      ok = 0;
    }
  } else if (qv_is_dir(languages)) {
    /* Neither guide engine nor languages folder is a valid payload: ok stays 1 and the guide
       version stays empty. */
    qv_put_err(err, size, kLanguagesAlone, kLanguages);
    ok = 0;
  }
  /* The version may already have been read when the languages folder fails, so it is wiped here. */
  if (!ok) d->guide_version[0] = 0;
  free(lodemark);
  free(guide);
  free(languages);
  return ok;
}

/* Returns nonzero on failure, also when a path could not be made; the copy is then not tried. */
static int copy_one(const char* from_dir, const char* to_dir, const char* name) {
  char* s = qv_path(from_dir, name, (char*)0);
  char* t = qv_path(to_dir, name, (char*)0);
  int bad = !s || !t || qv_copy_tree(s, t) != QV_OK;
  free(s);
  free(t);
  return bad;
}

/* Copies the folders named in qv_folders and the languages folder, and leaves anything else in the
   payload folder behind. A failure stops at once; what was copied before it stays in dest for the
   caller to deal with. */
static qv_result dir_stage(void* ctx, const char* dest, char* err, size_t size) {
  dir_payload* d = (dir_payload*)ctx;
  if (!d || !dest || !*dest) {
    qv_put_err(err, size, "could not copy %s", qv_folders[0]);
    return QV_FAILED;
  }
  for (int i = 0; i < QV_FOLDER_COUNT; i++) {
    if (copy_one(d->dir, dest, qv_folders[i])) {
      qv_put_err(err, size, "could not copy %s", qv_folders[i]);
      return QV_FAILED;
    }
  }
  char* languages = qv_path(d->dir, kLanguages, (char*)0);
  int has = languages && qv_is_dir(languages);
  free(languages);
  if (has && copy_one(d->dir, dest, kLanguages)) {
    qv_put_err(err, size, "could not copy %s", kLanguages);
    return QV_FAILED;
  }
  return QV_OK;
}

/* An empty folder name is refused with -1, as it names no folder of the payload. */
static int64_t dir_count(void* ctx, const char* folder) {
  dir_payload* d = (dir_payload*)ctx;
  if (!d || !folder || !*folder) return -1;
  char* p = qv_path(d->dir, folder, (char*)0);
  if (!p) return -1;
  int64_t n = qv_count_files(p);
  free(p);
  return n;
}

/* When memory runs out the payload comes back with a null ctx but with its callbacks set: check
   then gives false, stage QV_FAILED and count -1, so a caller may call them without testing ctx. */
qv_payload qv_payload_dir(const char* dir, const char* version) {
  qv_payload p;
  p.ctx = NULL;
  p.check = dir_check;
  p.stage = dir_stage;
  p.count = dir_count;
  p.guide_version = "";
  dir_payload* d = (dir_payload*)calloc(1, sizeof *d);
  if (!d) return p;
  d->dir = qv_strdup(dir ? dir : "");
  if (!d->dir) {
    free(d);
    return p;
  }
  snprintf(d->version, sizeof d->version, "%s", version ? version : "");
  p.ctx = d;
  /* Points into the heap record, not into p, so it stays valid when p is returned by value and
     shows what a later check writes. */
  p.guide_version = d->guide_version;
  return p;
}

/* A second call on the same struct does nothing, but copies of the struct still hold the freed
   pointers and must not be used afterwards. */
void qv_payload_dir_free(qv_payload* p) {
  if (!p || !p->ctx) return;
  dir_payload* d = (dir_payload*)p->ctx;
  free(d->dir);
  free(d);
  p->ctx = NULL;
  p->guide_version = "";
}

/* ---- "QVK1" package ------------------------------------------------------ */

typedef struct blob_entry {
  /* Points into the caller's package bytes and has no ending zero, so it must be used together
     with name_len. */
  const char* name;
  size_t name_len;
  const unsigned char* data;
  size_t data_len;
} blob_entry;

typedef struct blob_payload {
  /* The array belongs to this record; the names and data its entries point to do not. */
  blob_entry* entries;
  size_t count;
  char version[32];
  char guide_version[64];
} blob_payload;

/* The lowest byte comes first: 10 27 00 00 (hex) gives 10000. The casts come before the shifts
   because a top byte of 128 or more would overflow a signed int. */
static uint32_t le32(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* blob_stage joins these names to its target folder, so a ".." part or a leading "/" must not get
   through, and a zero byte would cut the name short there. In "a/../b" the slash at i = 4 closes a
   part that starts at 2, has length 2 and is "..", so the name is refused. */
static int valid_name(const unsigned char* n, size_t len) {
  if (len == 0 || n[0] == '/') return 0;
  size_t start = 0;
  /* Runs one step past the last byte so that the last part, which no slash closes, is tested too. */
  for (size_t i = 0; i <= len; i++) {
    if (i < len) {
      unsigned char c = n[i];
      if (c == 0 || c == ':' || c == '\\') return 0;
      if (c != '/') continue;
    }
    size_t part = i - start;
    if (part == 0) return 0; /* "//" or a "/" at the end */
    if (part == 1 && n[start] == '.') return 0;
    if (part == 2 && n[start] == '.' && n[start + 1] == '.') return 0;
    start = i + 1;
  }
  return 1;
}

/* Exact, case-sensitive match; among entries of the same name the first one answers. */
static const blob_entry* find_entry(const blob_payload* b, const char* name) {
  size_t n = strlen(name);
  for (size_t i = 0; i < b->count; i++)
    if (b->entries[i].name_len == n && memcmp(b->entries[i].name, name, n) == 0) return &b->entries[i];
  return NULL;
}

/* Callers end the prefix with "/", so that "Lodemark/" does not match a longer folder name that
   begins the same way. */
static int entry_starts(const blob_entry* e, const char* prefix) {
  size_t n = strlen(prefix);
  return e->name_len >= n && memcmp(e->name, prefix, n) == 0;
}

/* Serves as the test for a folder, since the package lists files and has no entries for folders. */
static int any_starts(const blob_payload* b, const char* prefix) {
  for (size_t i = 0; i < b->count; i++)
    if (entry_starts(&b->entries[i], prefix)) return 1;
  return 0;
}

static int blank(unsigned char c) { return c == ' ' || c == '\t'; }

/* The "## Version:" value of ".toc" bytes, by the rule of the file reader:
 * the first line that begins with "##", blanks, "Version:" decides; at most
 * 63 characters. 1 when a non-empty value was found. A zero byte ends the
 * text, as it does for the file reader. */
static int bytes_toc_version(const unsigned char* d, size_t len, char out[64]) {
  out[0] = 0;
  const unsigned char* z = memchr(d, 0, len);
  if (z) len = (size_t)(z - d);
  size_t at = 0;
  while (at < len) {
    size_t end = at;
    while (end < len && d[end] != '\n') end++;
    if (end - at >= 2 && d[at] == '#' && d[at + 1] == '#') {
      size_t q = at + 2;
      while (q < end && blank(d[q])) q++;
      if (end - q >= 8 && memcmp(d + q, "Version:", 8) == 0) {
        q += 8;
        while (q < end && blank(d[q])) q++;
        /* The value ends at a blank or a carriage return: "## Version: 2.1 beta" gives "2.1". */
        size_t n = 0;
        while (q < end && !blank(d[q]) && d[q] != '\r' && n < 63) out[n++] = (char)d[q++];
        out[n] = 0;
        return n > 0;
      }
    }
    /* May step one past len when the last line has no newline; the loop test then ends the search. */
    at = end + 1;
  }
  return 0;
}

/* Applies dir_check's rules to the entry list, but tells a missing ".toc" from one with another
   version. */
static bool blob_check(void* ctx, char* err, size_t size) {
  blob_payload* b = (blob_payload*)ctx;
  if (!b) {
    qv_put_err(err, size, "%s", "the payload could not be read");
    return false;
  }
  for (int i = 0; i < QV_FOLDER_COUNT; i++) {
    char name[160];
    snprintf(name, sizeof name, "%s/%s.toc", qv_folders[i], qv_folders[i]);
    const blob_entry* e = find_entry(b, name);
    if (!e) {
      qv_put_err(err, size, "%s is missing", qv_folders[i]);
      return false;
    }
    char v[64];
    if (!bytes_toc_version(e->data, e->data_len, v) || strcmp(v, b->version) != 0) {
      qv_put_err(err, size, "%s is not version %s", qv_folders[i], b->version);
      return false;
    }
    if (strcmp(qv_folders[i], "Thandrel") == 0) {
      /* The data has no ending zero and qv_standin_line reads a C string, so it gets a copy. If
         there is no memory for it, marked stays 0 and the package is refused. */
      char* text = (char*)malloc(e->data_len + 1);
      int marked = 0;
      if (text) {
        if (e->data_len) memcpy(text, e->data, e->data_len);
        text[e->data_len] = 0;
        marked = qv_standin_line(text);
        free(text);
      }
      /* The mark alone is not enough: one file under any of these three folders counts as code. */
      if (!marked || any_starts(b, "Thandrel/Core/") || any_starts(b, "Thandrel/UI/") ||
          any_starts(b, "Thandrel/Engine/")) {
        qv_put_err(err, size, "%s", kNotStandin);
        return false;
      }
    }
  }

  b->guide_version[0] = 0;
  int ok = 1;
  const blob_entry* guide;
  if (any_starts(b, "Lodemark/")) {
    qv_put_err(err, size, "%s", kLodemarkMsg);
    ok = 0;
  } else if ((guide = find_entry(b, kGuideToc)) != NULL) {
    char v[64];
    if (!bytes_toc_version(guide->data, guide->data_len, v)) {
      qv_put_err(err, size, "%s", kNoGuideVersion);
      ok = 0;
    } else {
      /* Both arrays are 64 bytes, so the copy includes the ending zero. */
      memcpy(b->guide_version, v, sizeof v);
      const blob_entry* lang = find_entry(b, kLanguagesToc);
      char lv[64];
      if (!lang || !bytes_toc_version(lang->data, lang->data_len, lv) || strcmp(lv, b->version) != 0) {
        qv_put_err(err, size, kMissingOrNot, kLanguages, b->version);
        ok = 0;
      }
    }
  } else if (any_starts(b, "DovraneSuite_Languages/")) {
    qv_put_err(err, size, kLanguagesAlone, kLanguages);
    ok = 0;
  }
  if (!ok) b->guide_version[0] = 0;
  return ok;
}

/* Writes every entry in package order, also those outside the folders in qv_folders, unlike
   dir_stage. It relies on valid_name having passed each name when the package was read. Files
   written before a failure stay in dest. */
static qv_result blob_stage(void* ctx, const char* dest, char* err, size_t size) {
  blob_payload* b = (blob_payload*)ctx;
  if (!b || !dest || !*dest) {
    qv_put_err(err, size, "%s", "could not write a file of the add-on");
    return QV_FAILED;
  }
  for (size_t i = 0; i < b->count; i++) {
    const blob_entry* e = &b->entries[i];
    char* name = (char*)malloc(e->name_len + 1);
    char* path = NULL;
    char* parent = NULL;
    /* Starts as failed so that a missing name buffer is reported as well. */
    int bad = 1;
    if (name) {
      memcpy(name, e->name, e->name_len);
      name[e->name_len] = 0;
      path = qv_path(dest, name, (char*)0);
      parent = path ? qv_parent(path) : NULL;
      /* The parent folder must exist before the file is written, as the package does not list
         folders. */
      bad = !path || !parent || qv_mkdir_p(parent) != QV_OK || qv_write_bytes(path, e->data, e->data_len) != QV_OK;
    }
    free(name);
    free(path);
    free(parent);
    if (bad) {
      qv_put_err(err, size, "%s", "could not write a file of the add-on");
      return QV_FAILED;
    }
  }
  return QV_OK;
}

/* The byte after the folder name must be "/": for "DovraneSuite", "DovraneSuite/a.lua" counts and
   "DovraneSuite_Plans/Plans.lua" does not. A folder with no entries gives 0, not -1. */
static int64_t blob_count(void* ctx, const char* folder) {
  blob_payload* b = (blob_payload*)ctx;
  if (!b || !folder) return -1;
  size_t n = strlen(folder);
  int64_t total = 0;
  for (size_t i = 0; i < b->count; i++) {
    const blob_entry* e = &b->entries[i];
    if (e->name_len > n && memcmp(e->name, folder, n) == 0 && e->name[n] == '/') total++;
  }
  return total;
}

/* Layout: "QVK1", a 4-byte entry count, then for each entry a 2-byte name length, the name, a
   4-byte data length and the data, with numbers lowest byte first. The bytes are not copied, so
   they must stay in place and unchanged until qv_payload_blob_free. p is written only on success,
   and a payload it held before is not freed. */
qv_result qv_payload_blob(qv_payload* p, const void* bytes, size_t len, const char* version) {
  const unsigned char* b = (const unsigned char*)bytes;
  if (!p || !b || len < 8 || memcmp(b, "QVK1", 4) != 0) return QV_FAILED;
  /* With len = 29 there is room for (29 - 8) / 7 = 3 entries, so a claim of 4 is refused. */
  uint32_t claimed = le32(b + 4);
  /* Every entry takes at least 7 bytes (two lengths and a one-byte name), so
   * a count the bytes cannot hold is refused before any room is asked for. */
  if ((uint64_t)claimed > (uint64_t)(len - 8) / 7) return QV_FAILED;
  /* calloc of zero items may return null, which would look like running out of memory. An empty
     package is accepted here and fails later in blob_check. */
  size_t room = claimed > 0 ? claimed : 1;
  blob_entry* entries = (blob_entry*)calloc(room, sizeof *entries);
  if (!entries) return QV_FAILED;
  size_t at = 8;
  for (uint32_t i = 0; i < claimed; i++) {
    /* at never passes len, so len - at cannot wrap; comparing what is left also avoids a sum that
       could overflow. */
    if (len - at < 2) goto refuse;
    size_t nlen = (size_t)b[at] | ((size_t)b[at + 1] << 8);
    at += 2;
    /* The second subtraction is reached only once nlen is known to fit; the 4 is the data length
       that follows the name. */
    if (len - at < nlen || len - at - nlen < 4) goto refuse;
    const unsigned char* name = b + at;
    if (!valid_name(name, nlen)) goto refuse;
    at += nlen;
    size_t dlen = le32(b + at);
    at += 4;
    if (len - at < dlen) goto refuse;
    entries[i].name = (const char*)name;
    entries[i].name_len = nlen;
    entries[i].data = b + at;
    entries[i].data_len = dlen;
    at += dlen;
  }
  blob_payload* rec = (blob_payload*)calloc(1, sizeof *rec);
  if (!rec) goto refuse;
  rec->entries = entries;
  rec->count = claimed;
  snprintf(rec->version, sizeof rec->version, "%s", version ? version : "");
  p->ctx = rec;
  p->check = blob_check;
  p->stage = blob_stage;
  p->count = blob_count;
  p->guide_version = rec->guide_version;
  return QV_OK;
/* Reached only while no record exists, so the entry array is all there is to free. */
refuse:
  free(entries);
  return QV_FAILED;
}

/* Frees the record and its entry array; the package bytes remain the caller's. */
void qv_payload_blob_free(qv_payload* p) {
  if (!p || !p->ctx) return;
  blob_payload* b = (blob_payload*)p->ctx;
  free(b->entries);
  free(b);
  p->ctx = NULL;
  p->guide_version = "";
}
