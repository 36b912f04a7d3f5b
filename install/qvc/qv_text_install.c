/* The text-mode installer conversation. */
#define _GNU_SOURCE
#include "install/qvc/qv_text_install.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "install/qvc/qv_addons_txt.h"
#include "install/qvc/qv_backup.h"
#include "install/qvc/qv_game.h"
#include "install/qvc/qv_leftovers.h"

/* Said at most once per run when a Classic Era folder was left alone. */
static const char kClassicLine[] =
    "WoW Classic: Dovrane Suite is for WoW Forever now. Your Classic add-ons and settings were left "
    "as they are.";

static const char kNothing[] = "Nothing was changed.";

/* Appends to out without emptying it first. The flag is cleared before the null checks, so a
   caller that passes a null root still reads a definite 0. */
void qv_install_flavors(const char* root, qv_list* out, int* classic_skipped) {
  if (classic_skipped) *classic_skipped = 0;
  if (!root || !out) return;
  qv_list all = {0};
  qv_flavor_dirs(root, &all);
  char leaf[256];
  for (int i = 0; i < all.count; i++) {
    qv_leaf_name(all.items[i], leaf, sizeof leaf);
    if (qv_name_eq(leaf, "_classic_era_")) {
      if (classic_skipped) *classic_skipped = 1;
      continue;
    }
    qv_list_add(out, all.items[i]);
  }
  qv_list_free(&all);
}

/* Collects roots by running qv_install_flavors on each candidate and looking only at how many
   folders it gives. Like that function it appends to out, so choose_root can call it again with
   the same list after the person picks a folder. */
void qv_install_roots(const qv_ctx* ctx, const char* given, qv_list* out, int* classic_skipped) {
  if (classic_skipped) *classic_skipped = 0;
  if (!ctx || !out) return;
  qv_list roots = {0};
  qv_find_roots(&ctx->search, given, &roots);
  for (int i = 0; i < roots.count; i++) {
    qv_list flavors = {0};
    int skipped = 0;
    qv_install_flavors(roots.items[i], &flavors, &skipped);
    /* A root with both "_forever_" and "_classic_era_" is kept and leaves the flag alone; one with
       only "_classic_era_" is dropped and sets it. A root with neither is dropped without a word. */
    if (flavors.count > 0) {
      if (!qv_list_has(out, roots.items[i])) qv_list_add(out, roots.items[i]);
    } else if (skipped && classic_skipped) {
      *classic_skipped = 1;
    }
    qv_list_free(&flavors);
  }
  qv_list_free(&roots);
}

/* A marker path, when set and not empty, replaces the process check completely: the real game may
   be running and this still answers by the marker alone. */
static int game_running(const qv_ctx* ctx, const char* root) {
  if (ctx->running_marker && *ctx->running_marker) return qv_exists(ctx->running_marker);
  return qv_wow_running(root);
}

/* The line goes through "%s" so that a percent sign in it is printed and not taken for a format. */
static void say(const qv_ui* ui, const char* line) { qv_sayf(ui, "%s", line); }

/* Whether the folder's own path component is exactly "_forever_". */
static int is_forever(const char* dir) {
  char leaf[256];
  qv_leaf_name(dir, leaf, sizeof leaf);
  /* Compared with exact case, unlike the Classic Era test: "_Forever_" is not a match here and
     counts as an unknown folder in choose_targets. */
  return strcmp(leaf, "_forever_") == 0;
}

/* Step 1 to 3 of the conversation: the game root, or null with *result set. */
static char* choose_root(const qv_ctx* ctx, const qv_ui* ui, int* classic_said, qv_result* result) {
  qv_list roots = {0};
  int skipped = 0;
  qv_install_roots(ctx, ctx->root, &roots, &skipped);
  /* Loops until a root is found or the person picks no folder. A wrong pick comes back here, where
     the Classic line may be said if that pick held only a Classic Era folder; classic_said keeps
     it to one time in the run. */
  while (roots.count == 0) {
    if (skipped && !*classic_said) {
      say(ui, kClassicLine);
      *classic_said = 1;
    }
    say(ui, "I could not find World of Warcraft (WoW Forever).");
    say(ui, "If it is installed somewhere else, choose your \"World of Warcraft\" folder next.");
    /* A front end without a folder chooser is treated like a person who picked nothing, so the
       loop cannot spin without an answer. */
    char* picked = ui->choose_folder ? ui->choose_folder(ui->ctx) : NULL;
    if (!picked) {
      say(ui, kNothing);
      *result = QV_NO_GAME;
      qv_list_free(&roots);
      return NULL;
    }
    /* Only the picked folder is looked at now, not the places of the first search. The call also
       resets skipped, so the flag speaks of this pick alone. */
    qv_install_roots(ctx, picked, &roots, &skipped);
    free(picked);
    if (roots.count > 0) break;
    say(ui, "That folder has no _forever_ folder inside.");
    say(ui, "");
  }

  char* root = NULL;
  if (roots.count == 1) {
    /* The caller gets its own copy to free, because the list is freed before the return. */
    root = qv_strdup(roots.items[0]);
  } else {
    say(ui, "I found more than one World of Warcraft folder:");
    for (int i = 0; i < roots.count; i++) qv_sayf(ui, "  %d) %s", i + 1, roots.items[i]);
    char question[2300];
    /* Roots are offered one by one: a positive answer takes this root, 0 goes on to the next, and
       a negative one cancels. With three roots and the answers 0 and 1, the second is used and the
       third is never asked about. */
    for (int i = 0; i < roots.count; i++) {
      snprintf(question, sizeof question,
               "I found more than one World of Warcraft folder.\n\nIs this the one you play from?\n\n%s",
               roots.items[i]);
      /* With no ask callback the answer is -1, so several roots end the run as a cancel and none
         is picked by guess. */
      int answer = ui->ask ? ui->ask(ui->ctx, question) : -1;
      if (answer < 0) break;
      if (answer > 0) {
        root = qv_strdup(roots.items[i]);
        break;
      }
    }
    if (!root) {
      say(ui, kNothing);
      *result = QV_STOPPED;
    }
  }
  qv_list_free(&roots);
  return root;
}

/* Step 4: the target folders of the root; 0, or 1 with *result set. */
static int choose_targets(const qv_ui* ui, const char* root, qv_list* targets, int* has_classic, qv_result* result) {
  qv_list all = {0};
  qv_install_flavors(root, &all, has_classic);
  int unknown = 0;
  for (int i = 0; i < all.count; i++)
    if (!is_forever(all.items[i])) unknown++;
  /* One unknown name is accepted without asking, two or more are not. "_forever_" with one unknown
     folder gives unknown = 1 and both become targets; "_forever_" with two gives 2, and then all
     three are asked about, "_forever_" too. */
  if (unknown < 2) {
    for (int i = 0; i < all.count; i++) qv_list_add(targets, all.items[i]);
    qv_list_free(&all);
    return 0;
  }
  qv_sayf(ui, "World of Warcraft is in: %s", root);
  say(ui, "I don't know these game folders by name. Which one is WoW Forever?");
  char question[2300];
  for (int i = 0; i < all.count; i++) {
    snprintf(question, sizeof question, "Install Dovrane Suite into this game folder?\n\n%s", all.items[i]);
    int answer = ui->ask ? ui->ask(ui->ctx, question) : -1;
    /* A cancel also drops the folders already agreed to, so a half-answered list is not installed.
       The check below then ends the run as for no to every question, which relies on qv_list_free
       leaving the count at 0. */
    if (answer < 0) {
      qv_list_free(targets);
      break;
    }
    /* Unlike the choice of a root, a yes does not end the questions: several folders can be
       accepted. */
    if (answer > 0) qv_list_add(targets, all.items[i]);
  }
  qv_list_free(&all);
  if (targets->count == 0) {
    say(ui, kNothing);
    *result = QV_STOPPED;
    return 1;
  }
  return 0;
}

/* The caller frees the path and must allow for null. The cast on the closing 0 matters: a variable
   argument list needs a null of pointer size there. */
static char* addons_of(const char* flavor_dir) { return qv_path(flavor_dir, "Interface", "AddOns", (char*)0); }

/* Step 11: the versions the five installed ".toc" files read. */
static void say_installed(const qv_ui* ui, const char* flavor_dir) {
  char versions[QV_FOLDER_COUNT][64];
  char* addons = addons_of(flavor_dir);
  for (int i = 0; i < QV_FOLDER_COUNT; i++) {
    char toc_name[128];
    snprintf(toc_name, sizeof toc_name, "%s.toc", qv_folders[i]);
    char* toc = addons ? qv_path(addons, qv_folders[i], toc_name, (char*)0) : NULL;
    /* A version that cannot be read becomes "?" and nothing more: the install is already committed
       when this runs, so a bad read must not turn it into a failure. */
    if (!toc || qv_toc_version(toc, versions[i], sizeof versions[i]) != QV_OK) snprintf(versions[i], 64, "?");
    free(toc);
  }
  free(addons);
  char leaf[256];
  qv_leaf_name(flavor_dir, leaf, sizeof leaf);
  /* The names in the text are fixed while the versions follow the order of qv_folders. Reordering
     or resizing that table means changing this line too, or versions appear beside the wrong
     names. */
  qv_sayf(ui,
          "  %s: DovraneSuite %s, DovraneSuite_QuestData %s, DovraneSuite_RouteData %s, DovraneSuite_Plans "
          "%s, Thandrel stand-in %s",
          leaf, versions[0], versions[1], versions[2], versions[3], versions[4]);
}

/* 5. What will happen. */
static void say_plan(const qv_ui* ui, const char* root, const qv_list* targets, int has_classic, int* classic_said) {
  qv_sayf(ui, "World of Warcraft: %s", root);
  for (int i = 0; i < targets->count; i++) qv_sayf(ui, "  installing into %s", targets->items[i]);
  static const char* const kOthers[] = {"_classic_", "_retail_"};
  for (int i = 0; i < 2; i++) {
    char* p = qv_path(root, kOthers[i], (char*)0);
    /* These folders are only looked for so that the person can be told; they are not added to the
       targets here. */
    if (p && qv_exists(p))
      qv_sayf(ui, "  (%s is another game version Dovrane Suite does not run on: not touched)", kOthers[i]);
    free(p);
  }
  if (has_classic && !*classic_said) {
    say(ui, kClassicLine);
    *classic_said = 1;
  }
  say(ui, "");
}

/* 6. The game must be closed. QV_OK once it is, else the run's result. */
static qv_result wait_for_closed_game(const qv_ctx* ctx, const qv_ui* ui, const char* root) {
  /* The game is looked for again after each wait, so an answer from the callback that it is closed
     is not enough by itself. A missing callback or a 0 from it gives up. */
  while (game_running(ctx, root)) {
    if (!ui->wait_for_game || ui->wait_for_game(ui->ctx, root) == 0) {
      say(ui, "WoW is still running. Nothing was changed.");
      return QV_STOPPED;
    }
  }
  return QV_OK;
}

/* 7. Every target must be writable, and nothing may sit where a folder goes.
 * 0 when the install can go ahead. */
static int check_targets(const qv_ui* ui, const char* root, const qv_list* targets) {
  for (int i = 0; i < targets->count; i++) {
    char* addons = addons_of(targets->items[i]);
    /* Where AddOns does not exist yet, the version folder itself is tested in its place. */
    const char* tested = (addons && qv_is_dir(addons)) ? addons : targets->items[i];
    int ok = qv_writable(tested);
    free(addons);
    if (!ok) {
      qv_sayf(ui, "Your computer does not let this installer write into %s.", root);
      say(ui, kNothing);
      say(ui,
          "Use \"Install Dovrane Suite (Mac).command\" from the same download (it asks for your "
          "password), or install by hand: see \"MANUAL INSTALL\" in READ ME FIRST.txt.");
      return -1;
    }
  }

  /* A file or a dangling link where a folder goes would fail the install
   * after the backup; it is refused before, so refusals never push good
   * backups out. */
  for (int i = 0; i < targets->count; i++) {
    /* A second loop, so that write access to every target is settled before names are looked at.
       The first name found ends the run; its string belongs to this function and is freed after
       the messages. */
    char* way = qv_name_in_the_way(targets->items[i]);
    if (way) {
      qv_sayf(ui, "%s is in the way: a file or a link to nothing holds the name of a folder the install puts there.",
              way);
      say(ui, kNothing);
      say(ui, "Move it away (or rename it), then run the installer again.");
      free(way);
      return -1;
    }
  }
  return 0;
}

/* 8. The backup. Returns its folder (the caller frees it), or NULL after
 * saying why; *backup_root gets the folder the backups live in. */
static char* back_up(const qv_ctx* ctx, const qv_payload* payload, const qv_ui* ui, const char* root,
                     const qv_list* targets, const char* version, char** backup_root) {
  say(ui, "Backing up your old add-on (Thandrel or Dovrane Suite) and your settings (WTF folder)...");
  if (ctx->backup_root) {
    *backup_root = qv_strdup(ctx->backup_root);
  } else {
    /* Without a documents folder the backups go below the current directory. */
    char* docs = qv_documents_dir();
    *backup_root = qv_path(docs ? docs : ".", "Thandrel Backups", (char*)0);
    free(docs);
  }
  /* Backup and snapshot folders a stopped write left unfinished. */
  if (*backup_root) qv_sweep_backup_leftovers(*backup_root, ui);
  char err[QV_ERR_SIZE] = "";
  /* With no backup folder path, qv_make_backup is skipped and the failure branch below runs with
     err still empty, which is why err is set at the top. */
  char* backup = *backup_root
                     ? qv_make_backup(targets, *backup_root, root, version, payload->guide_version, err, sizeof err)
                     : NULL;
  if (!backup) {
    qv_sayf(ui, "The backup could not be made: %s", err);
    say(ui, "Nothing was changed. (Is your disk full?)");
    /* *backup_root may be set even on this path; qv_run frees it at its end either way. */
    return NULL;
  }
  qv_sayf(ui, "  saved to: %s", backup);
  return backup;
}

/* 10. Stage, swap and verify each target; undo everything on a failure.
 * 0 when every target is in place (not yet committed). */
/* Puts every folder of the install back after a failure, saying why. */
static void put_back(const qv_ui* ui, qv_journal* journal, const char* err, const char* backup) {
  say(ui, "");
  qv_sayf(ui, "Something went wrong: %s", err);
  say(ui, "Putting everything back the way it was...");
  /* The undo works from the journal, so this has to run before qv_free_journal. One call covers
     all targets handled so far, not just the one that failed. */
  qv_undo_install(journal, ui);
  say(ui, "Your add-ons and settings are as they were before. A copy is also in:");
  qv_sayf(ui, "  %s", backup);
}

/* One journal is shared by all targets and committed once, after the last is verified. If the
   second of two targets fails, the first is put back with it, so the install is never left in only
   some of them. */
static int install_targets(const qv_ctx* ctx, const qv_payload* payload, const qv_ui* ui, const qv_list* targets,
                           const char* stamp, qv_journal* journal, const char* backup) {
  char err[QV_ERR_SIZE];
  for (int i = 0; i < targets->count; i++) {
    const char* dir = targets->items[i];
    err[0] = 0;
    /* The order carries meaning: each step runs only if the one before gave QV_OK, so a target
       whose staging failed is not swapped, and err holds the words of the step that failed. */
    if (qv_stage_flavor(ctx, payload, dir, stamp, journal, err, sizeof err) != QV_OK ||
        qv_swap_flavor(journal, err, sizeof err) != QV_OK ||
        qv_verify_flavor(ctx, payload, dir, journal, err, sizeof err) != QV_OK) {
      put_back(ui, journal, err, backup);
      return -1;
    }
  }
  /* Emptied again so that the message for a failed commit cannot show text left by an earlier
     step. */
  err[0] = 0;
  if (qv_commit_install(journal, err, sizeof err) != QV_OK) {
    put_back(ui, journal, err, backup);
    return -1;
  }
  return 0;
}

/* 12, 13. Stand-in "Lodemark" folders moved into the backup, and foreign
 * "Lodemark" add-ons left alone. */
static void say_lodemark(const qv_ui* ui, const qv_list* targets, const qv_journal* journal) {
  int lodemark = 0;
  for (int i = 0; i < journal->count; i++)
    if (qv_list_has(&journal->entries[i].moved, "Lodemark")) lodemark = 1;
  if (lodemark) {
    say(ui,
        "A small stand-in folder an earlier Dovrane Suite left in AddOns is not needed any more and was "
        "moved into the backup:");
    char leaf[256];
    /* Entry i of the journal is taken to belong to target i, which holds as long as
       install_targets stages the targets in list order with one entry each. Both counts bound the
       loop. */
    for (int i = 0; i < journal->count && i < targets->count; i++) {
      if (!qv_list_has(&journal->entries[i].moved, "Lodemark")) continue;
      qv_leaf_name(targets->items[i], leaf, sizeof leaf);
      qv_sayf(ui, "  %s", leaf);
    }
  }

  if (journal->kept.count > 0) {
    say(ui,
        "Another add-on that is not part of Dovrane Suite is installed and was left exactly as it is (the "
        "two share nothing):");
    for (int i = 0; i < journal->kept.count; i++) qv_sayf(ui, "  %s", journal->kept.items[i]);
  }
}

/* 14. Switch the new names on in "AddOns.txt". */
static void switch_addons_on(const qv_ui* ui, const qv_list* targets) {
  /* A failure here is only a warning and does not change the run's result, since the add-ons are
     already in place and can be ticked by hand. The loop goes on to the next target. */
  for (int i = 0; i < targets->count; i++) {
    char leaf[256];
    qv_leaf_name(targets->items[i], leaf, sizeof leaf);
    int count = 0;
    qv_result r = qv_migrate_addons_txt(targets->items[i], ui, &count);
    if (r == QV_NOT_APPLICABLE) {
      qv_sayf(ui, "  %s: AddOns.txt not changed (Dovrane Suite switches its add-ons on only in _forever_).", leaf);
      continue;
    }
    /* Reported before the failure test, because some files may have been changed even when others
       could not be; both messages can appear for one target. */
    if (count > 0)
      qv_sayf(ui, "  %s: Dovrane Suite switched on where Thandrel was on (%d AddOns.txt file%s).", leaf, count,
              count == 1 ? "" : "s");
    if (r == QV_FAILED)
      say(ui,
          "  WARNING: not every AddOns.txt could be updated. In the game, click AddOns on the character "
          "screen and tick Dovrane Suite, Dovrane Suite Quest Data and Dovrane Suite Route Data.");
  }
}

/* 15. The summary. */
static void say_summary(const qv_ui* ui, const char* version) {
  say(ui, "");
  qv_sayf(ui, "Dovrane Suite %s installed. Your settings and progress were kept (Dovrane Suite brings", version);
  say(ui,
      "your old Thandrel settings across the first time it starts; keep \"Thandrel (old saved data)\" "
      "turned on).");
  say(ui, "Start WoW and type /dovrane in the chat to open it.");
  say(ui, "(A backup of your old add-on and settings is in Documents > Thandrel Backups.)");
}

qv_result qv_run(const qv_ctx* ctx, const qv_payload* payload, const qv_ui* ui) {
  /* Of the callbacks only say is required up front; ask, choose_folder and wait_for_game are
     tested for null where they are used. */
  if (!ctx || !payload || !ui || !ui->say) return QV_BAD_ARGUMENT;
  const char* version = ctx->version ? ctx->version : "";
  char err[QV_ERR_SIZE] = "";
  qv_result result = QV_FAILED;
  int classic_said = 0;
  char* root = NULL;
  char* backup_root = NULL;
  char* backup = NULL;
  qv_list targets = {0};
  qv_journal journal = {0};
  int lock = -1;

  /* 1. The payload. */
  if (!payload->check || !payload->check(payload->ctx, err, sizeof err)) {
    qv_sayf(ui, "The Dovrane Suite %s files are not complete: %s.", version, err);
    say(ui,
        "Please download Dovrane Suite again, or install by hand (see \"MANUAL INSTALL\" in READ ME "
        "FIRST.txt).");
    /* Returns directly because nothing has been locked or allocated yet; later exits go through
       done. */
    return QV_FAILED;
  }

  /* 2, 3. The game root. */
  root = choose_root(ctx, ui, &classic_said, &result);
  if (!root) goto done;

  /* One install per game folder at a time; one that a stopped installer
   * left unfinished is finished first. */
  lock = qv_lock_root_wait(root, 1000); /* a writer making the plans folder holds it a moment */
  /* errno must be read before any other call can change it. Only a lock held elsewhere stops the
     run; after another lock failure it goes on without one. */
  if (lock < 0 && errno == EWOULDBLOCK) {
    qv_sayf(ui, "Another install into %s is running.", root);
    say(ui, kNothing);
    result = QV_FAILED;
    goto done;
  }
  /* Recovery needs the lock, and comes before the version folders are listed so that the choice is
     made on the finished state. */
  if (lock >= 0) qv_recover_root(root, ui);

  /* 4. The game version folders. */
  int has_classic = 0;
  if (choose_targets(ui, root, &targets, &has_classic, &result) != 0) goto done;

  say_plan(ui, root, &targets, has_classic, &classic_said);
  qv_result stopped = wait_for_closed_game(ctx, ui, root);
  if (stopped != QV_OK) {
    result = stopped;
    goto done;
  }
  /* From here on every jump to done means failure; only the last step sets QV_OK. */
  result = QV_FAILED;
  if (check_targets(ui, root, &targets) != 0) goto done;
  backup = back_up(ctx, payload, ui, root, &targets, version, &backup_root);
  if (!backup) goto done;

  /* 9. The install. */
  char stamp[64];
  /* One stamp serves all targets of the run. */
  qv_make_stamp(stamp, sizeof stamp);
  qv_sayf(ui, "Installing Dovrane Suite %s...", version);
  /* On failure the undo has already been done inside, so only the cleanup is left. */
  if (install_targets(ctx, payload, ui, &targets, stamp, &journal, backup) != 0) goto done;

  /* 11. Say what is installed (committed by install_targets). */
  for (int i = 0; i < targets.count; i++) say_installed(ui, targets.items[i]);
  qv_say_plans_kept(&journal, ui);

  say_lodemark(ui, &targets, &journal);
  switch_addons_on(ui, &targets);
  say_summary(ui, version);
  result = QV_OK;

/* Reached from success and from failures at different depths. The pointers start null and the
   lists and journal zeroed, so steps that were not reached leave nothing to release; lock is still
   -1 if the root was never chosen. */
done:
  qv_free_journal(&journal);
  qv_unlock_root(lock);
  qv_list_free(&targets);
  free(backup);
  free(backup_root);
  free(root);
  return result;
}
