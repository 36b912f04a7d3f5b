/* How the qv_ library talks to a person: a table of callbacks the caller
 * fills in (a console, a dialog front end or a test). */
#ifndef QV_UI_H
#define QV_UI_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_ui {
  void* ctx;
  void (*say)(void* ctx, const char* line);
  /* 1 yes, 0 no, negative cancelled */
  int (*ask)(void* ctx, const char* question);
  /* a heap text the caller frees, or null when cancelled */
  char* (*choose_folder)(void* ctx);
  /* nonzero: test the game again; 0: give up */
  int (*wait_for_game)(void* ctx, const char* root);
} qv_ui;

/* Formats one line (cut to 2047 bytes) and hands it to ui->say; nothing
 * when ui or its say is null. */
void qv_sayf(const qv_ui* ui, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif

#endif
