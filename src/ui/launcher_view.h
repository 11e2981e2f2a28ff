#pragma once

#include "core/news/news_view.h"
#include "core/selfupdate/error_view.h"
#include "core/sync/preload.h"
#include "core/sync/sync_view.h"

namespace launcher {

// Everything the workers may ask of the window.
class LauncherView : public SyncView, public ErrorView, public NewsView, public PreloadView {};

}  // namespace launcher
