// The plug-in ABI as this layer and our host tools use it: every declaration,
// written from the published C interface, with the layouts pinned.
#pragma once

#include "base.h"
#include "entry.h"
#include "events.h"
#include "factory.h"
#include "host.h"
#include "plugin.h"
#include "process.h"
#include "stream.h"

#include "ext/audio_ports.h"
#include "ext/gui.h"
#include "ext/latency.h"
#include "ext/log.h"
#include "ext/note_ports.h"
#include "ext/params.h"
#include "ext/posix_fd_support.h"
#include "ext/state.h"
#include "ext/thread_check.h"
#include "ext/timer_support.h"
