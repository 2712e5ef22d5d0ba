// Which refusals of the report's final move on Windows pass if the move is
// tried again: another program (a virus scanner or indexer on the new file, a
// spreadsheet on yesterday's report) holds one of the files for a moment.
#pragma once

#include <windows.h>

namespace marvok {

// Whether MoveFileExW of the temporary file over the report, refused with
// `err`, may succeed later; `targetAttributes` are the report path's
// (GetFileAttributesW, INVALID_FILE_ATTRIBUTES when there is nothing). A
// folder in the report's place refuses for good, with access denied too.
bool replaceMayPass(DWORD err, DWORD targetAttributes);

}  // namespace marvok
