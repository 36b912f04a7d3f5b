/* Lines for the person. */
#include "install/qvc/qv_ui.h"

#include <stdarg.h>
#include <stdio.h>

void qv_sayf(const qv_ui* ui, const char* fmt, ...) {
  if (!ui || !ui->say || !fmt) return;
  /* The buffer lives on this stack frame, so say must copy whatever it wants to keep. */
  char line[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  ui->say(ui->ctx, line);
}
