/* Game folders: candidate places, game roots and their version folders. */
#define _GNU_SOURCE
#include "install/qvc/qv_game.h"

#include <stdlib.h>
#include <string.h>

#include "install/qvc/qv_proc.h"

/* Builds a list of places where the game may be installed and reduces it to the game roots that
   really hold a version folder. Candidates are plain joined paths, not yet checked for existence.
   Each one, or the single path the caller gave, is then trimmed, lifted out of a version folder,
   made canonical, and kept only if it is new and qv_flavor_dirs finds something in it. Results
   gather in the caller's qv_list, whose order follows the order of the candidates. */
static const char kWow[] = "World of Warcraft";

/* Unused trailing parts are passed as NULL, and the first NULL ends the path, so the parts must be
   packed to the front. The joined string is freed right after the add, so this relies on the list
   keeping its own copy. */
static void add_joined(qv_list* out, const char* a, const char* b, const char* c, const char* d, const char* e) {
  char* p = qv_path(a, b, c, d, e, (char*)0);
  if (p) qv_list_add(out, p);
  free(p);
}

/* The three volume candidates of every entry of folder v. */
static void add_volume_candidates(const char* v, qv_list* out) {
  qv_list entries = {0};
  if (qv_list_dir(v, &entries) == QV_OK) {
    for (int i = 0; i < entries.count; i++) {
      const char* e = entries.items[i];
      add_joined(out, v, e, "Applications", kWow, NULL);
      add_joined(out, v, e, kWow, NULL, NULL);
      add_joined(out, v, e, "Games", kWow, NULL);
    }
  }
  qv_list_free(&entries);
}

/* The two program folders of a Wine drive_c folder. */
static void add_drive_c(const char* drive_c, qv_list* out) {
  add_joined(out, drive_c, "Program Files (x86)", kWow, NULL, NULL);
  add_joined(out, drive_c, "Program Files", kWow, NULL, NULL);
}

/* For every entry E of folder dir: dir/E/<mid>/drive_c's program folders. */
static void add_prefixes_under(const char* dir, const char* mid, qv_list* out) {
  qv_list entries = {0};
  if (qv_list_dir(dir, &entries) == QV_OK) {
    for (int i = 0; i < entries.count; i++) {
      /* A null mid handed to qv_path would end its argument list there and lose "drive_c", hence
         the two calls. */
      char* drive_c = mid ? qv_path(dir, entries.items[i], mid, "drive_c", (char*)0)
                          : qv_path(dir, entries.items[i], "drive_c", (char*)0);
      if (drive_c) add_drive_c(drive_c, out);
      free(drive_c);
    }
  }
  qv_list_free(&entries);
}

/* The order here decides the order of the roots found. A volumes folder from the caller replaces
   the whole default set (/Volumes, the two per-user media folders and /mnt), while a missing or
   empty home just skips the home candidates. */
void qv_wow_candidates(const qv_search_dirs* dirs, qv_list* out) {
  if (!out) return;
  const char* apps = (dirs && dirs->applications) ? dirs->applications : "/Applications";
  const char* vols = dirs ? dirs->volumes : NULL;
  const char* home = (dirs && dirs->home) ? dirs->home : getenv("HOME");

  add_joined(out, apps, kWow, NULL, NULL, NULL);
  if (home && *home) {
    add_joined(out, home, "Applications", kWow, NULL, NULL);
    /* Wine, Lutris and Steam Proton prefixes, and ~/Games. */
    char* p = qv_path(home, ".wine", "drive_c", (char*)0);
    if (p) add_drive_c(p, out);
    free(p);
    p = qv_path(home, "Games", (char*)0);
    if (p) add_prefixes_under(p, NULL, out);
    free(p);
    p = qv_path(home, ".local/share/Steam/steamapps/compatdata", (char*)0);
    if (p) add_prefixes_under(p, "pfx", out);
    free(p);
    add_joined(out, home, "Games", kWow, NULL, NULL);
  }
  if (vols) {
    add_volume_candidates(vols, out);
  } else {
    add_volume_candidates("/Volumes", out);
    const char* user = getenv("USER");
    /* USER is used as a single folder name, so a value containing a slash is skipped. */
    if (user && *user && !strchr(user, '/')) {
      char* m = qv_path("/media", user, (char*)0);
      if (m) add_volume_candidates(m, out);
      free(m);
      m = qv_path("/run/media", user, (char*)0);
      if (m) add_volume_candidates(m, out);
      free(m);
    }
    add_volume_candidates("/mnt", out);
  }
}

bool qv_has_game_program(const char* dir) {
  qv_list entries = {0};
  int found = 0;
  if (qv_list_dir(dir, &entries) == QV_OK) {
    for (int i = 0; i < entries.count && !found; i++) {
      const char* e = entries.items[i];
      size_t n = strlen(e);
      if (n >= 5 && strcmp(e + n - 4, ".app") == 0)
        found = 1;
      else if (qv_wow_exe_name(e))
        found = 1;
    }
  }
  qv_list_free(&entries);
  return found;
}

/* Version folders that the fallback scan of qv_flavor_dirs must not pick up, even when they look
   fully installed. */
static const char* const kExcluded[] = {"_retail_",      "_classic_",     "_ptr_",          "_xptr_",
                                        "_beta_",        "_classic_ptr_", "_classic_beta_", "_classic_era_ptr_",
                                        "_anniversary_", "_forever_ptr_"};

static int underscored(const char* name) {
  size_t n = strlen(name);
  /* The length test rejects "_" and "__"; the shortest match is like "_x_". */
  return n > 2 && name[0] == '_' && name[n - 1] == '_';
}

static int excluded(const char* name) {
  for (size_t i = 0; i < sizeof kExcluded / sizeof kExcluded[0]; i++)
    if (qv_name_eq(name, kExcluded[i])) return 1;
  return 0;
}

/* Some other game version folder with the look of an installed game. */
static int other_version_folder(const char* root, const char* name) {
  /* The name tests come first, so the disk is only touched for plausible names. */
  if (!underscored(name) || excluded(name)) return 0;
  char* dir = qv_path(root, name, (char*)0);
  char* addons = qv_path(root, name, "Interface", "AddOns", (char*)0);
  char* config = qv_path(root, name, "WTF", "Config.wtf", (char*)0);
  int ok =
      dir && addons && config && qv_is_dir(dir) && qv_is_dir(addons) && qv_is_file(config) && qv_has_game_program(dir);
  free(dir);
  free(addons);
  free(config);
  return ok;
}

/* "_classic_era_" and "_forever_" count by merely existing, and both are added, in that order,
   when both are there. Only when neither exists is the root scanned for other version folders,
   which must pass the stricter other_version_folder test. */
void qv_flavor_dirs(const char* root, qv_list* out) {
  if (!root || !*root || !out) return;
  int added = 0;
  char* era = qv_path(root, "_classic_era_", (char*)0);
  if (era && qv_is_dir(era)) {
    qv_list_add(out, era);
    added = 1;
  }
  free(era);
  char* forever = qv_path(root, "_forever_", (char*)0);
  if (forever && qv_is_dir(forever)) {
    qv_list_add(out, forever);
    free(forever);
    return;
  }
  free(forever);
  if (added) return;
  qv_list entries = {0};
  if (qv_list_dir(root, &entries) == QV_OK) {
    for (int i = 0; i < entries.count; i++) {
      if (!other_version_folder(root, entries.items[i])) continue;
      char* p = qv_path(root, entries.items[i], (char*)0);
      if (p) qv_list_add(out, p);
      free(p);
    }
  }
  qv_list_free(&entries);
}

/* Line ends are trimmed only at the tail, blanks and quotes on both sides. */
static int trim_lead(char c) { return c == '\t' || c == ' ' || c == '"' || c == '\''; }
static int trim_tail(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\''; }

/* Steps 1 and 2: the trimmed path, climbed out of a version folder once.
 * Null when nothing is left. */
static char* prepare(const char* raw) {
  const char* s = raw;
  while (*s && trim_lead(*s)) s++;
  /* Quotes and blanks go before slashes, so "/Games/World of Warcraft/_retail_/" in quotes becomes
     /Games/World of Warcraft/_retail_. Stopping at n > 1 keeps a lone "/" intact. */
  size_t n = strlen(s);
  while (n > 0 && trim_tail(s[n - 1])) n--;
  while (n > 1 && s[n - 1] == '/') n--;
  if (n == 0) return NULL;
  char* p = (char*)malloc(n + 1);
  if (!p) return NULL;
  memcpy(p, s, n);
  p[n] = 0;
  const char* leaf = qv_leaf(p);
  /* Any underscored leaf is climbed out of, excluded names too: the path above yields /Games/World
     of Warcraft. */
  if (underscored(leaf)) {
    char* parent = qv_parent(p);
    free(p);
    if (!parent || !*parent) {
      free(parent);
      return NULL;
    }
    p = parent;
  }
  return p;
}

static void examine(const char* raw, qv_list* out) {
  char* p = prepare(raw);
  if (!p) return;
  /* Made canonical before the duplicate test, so that different spellings of one folder compare
     equal. */
  char* canon = qv_canon(p);
  free(p);
  if (!canon) return;
  if (!qv_list_has(out, canon)) {
    qv_list flavors = {0};
    qv_flavor_dirs(canon, &flavors);
    /* A folder without any version folder is dropped silently. */
    if (flavors.count > 0) qv_list_add(out, canon);
    qv_list_free(&flavors);
  }
  free(canon);
}

int qv_find_roots(const qv_search_dirs* dirs, const char* given_path, qv_list* out) {
  if (!out) return 0;
  /* A given path turns the search off even if it proves blank or no root; out then stays as it
     was. */
  if (given_path) {
    examine(given_path, out);
    return out->count;
  }
  qv_list cands = {0};
  qv_wow_candidates(dirs, &cands);
  for (int i = 0; i < cands.count; i++) examine(cands.items[i], out);
  qv_list_free(&cands);
  return out->count;
}
