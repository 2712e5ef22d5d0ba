// The ODBC API headers. Windows' own headers take their basic types (DWORD,
// HWND, ...) from windows.h, which must come first there; unixODBC's bring
// their own. Only the wide (...W) functions are called: they keep texts
// intact whatever the client code page, and Wine's ODBC32 has only those.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
