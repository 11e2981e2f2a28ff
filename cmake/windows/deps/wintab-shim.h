/* Shim: Debian's qt6-base +dfsg tarball drops src/3rdparty/wintab (non-free).
   Use Wine's LGPL wintab.h/pktdef.h (from Debian libwine-dev) with the few
   Wine-only macros mapped for mingw-w64. */
#ifndef WINDEPS_WINTAB_SHIM_H
#define WINDEPS_WINTAB_SHIM_H
#include <windows.h>
#ifndef WINELIB_NAME_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(n) n##W
#else
#define WINELIB_NAME_AW(n) n##A
#endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
#define DECL_WINELIB_TYPE_AW(t) typedef WINELIB_NAME_AW(t) t;
#endif
#ifndef API
#define API WINAPI
#endif
#include "wintab_wine.h"
#endif
