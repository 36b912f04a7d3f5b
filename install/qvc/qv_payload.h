/* Payload providers: where the new add-on files of an install come from.
 *
 * A provider checks that its source holds a complete Dovrane Suite of the
 * expected version, copies (stages) it into a folder, and counts the files it
 * holds per add-on folder. Two providers exist: an unpacked folder on disk
 * (qv_payload_dir) and a "QVK1" package held in memory (qv_payload_blob). */
#ifndef QV_PAYLOAD_H
#define QV_PAYLOAD_H

#include <stddef.h>
#include <stdint.h>

#include "install/qvc/qv_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The five main folders of the suite, always handled in this order. */
#define QV_FOLDER_COUNT 5
extern const char* const qv_folders[QV_FOLDER_COUNT];

/* The player's data files in "DovraneSuite_Plans" that Dovrane Kiv writes
 * (plans, tickets, prices): an install carries them from the folder it
 * replaces into the new one. */
#define QV_PLANS_FOLDER "DovraneSuite_Plans"
#define QV_PLANS_DATA_COUNT 3
extern const char* const qv_plans_data[QV_PLANS_DATA_COUNT];

typedef struct qv_payload {
  void* ctx; /* the provider's own record; null once freed */
  /* True when the source is complete and consistent, else false with a
   * message. */
  bool (*check)(void* ctx, char* err, size_t size);
  /* Copies the suite into dest: QV_OK, or QV_FAILED with a message. */
  qv_result (*stage)(void* ctx, const char* dest, char* err, size_t size);
  /* Files the source holds under that add-on folder; negative = unknown. */
  int64_t (*count)(void* ctx, const char* folder);
  /* The guide-engine version found by this provider's last check; empty
   * when the payload has no guide engine or the guide-engine part of the
   * check failed. Points into the provider's record; null or empty when
   * there is none. */
  const char* guide_version;
} qv_payload;

/* The folder payload over an unpacked payload folder. The version is kept
 * to at most 31 characters. A provider whose record could not be made has a
 * null ctx and functions that refuse. */
qv_payload qv_payload_dir(const char* dir, const char* version);
void qv_payload_dir_free(qv_payload* p);

/* The package payload over "QVK1" bytes, which must outlive the provider
 * (nothing is copied). QV_OK when the package was read and p filled in;
 * QV_FAILED when the bytes are not a valid package (p is left untouched). */
qv_result qv_payload_blob(qv_payload* p, const void* bytes, size_t len, const char* version);
void qv_payload_blob_free(qv_payload* p);

#ifdef __cplusplus
}
#endif

#endif
