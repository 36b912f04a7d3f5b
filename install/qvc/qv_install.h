/* The install part of the qv_ library: payload providers, the install
 * backup and the install transaction. */
#ifndef QV_INSTALL_H
#define QV_INSTALL_H

#include "install/qvc/qv_backup.h"
#include "install/qvc/qv_payload.h"
#include "install/qvc/qv_txn.h"

#endif
