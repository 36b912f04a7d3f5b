/* The qv_ library shared by Dovrane Kiv and Dovrane Kiv Helper. */
#ifndef QV_H
#define QV_H

#include "install/qvc/qv_addons_txt.h"
#include "install/qvc/qv_base.h"
#include "install/qvc/qv_game.h"
#include "install/qvc/qv_install.h"
#include "install/qvc/qv_login.h"
#include "install/qvc/qv_proc.h"
#include "install/qvc/qv_text_install.h"

#endif
