#pragma once
// Files and folders that reach the window from outside (command line, second start, desktop
// "open", drop) are added the way the buttons add them: each file as "Add file" builds its row,
// each folder as "Add dir" does, then one duration scan. A playlist file of another program (M3U,
// M3U8, PLS, XSPF) brings its songs, appended as "Add file" appends files; how many of its entries
// were not local files is told once at the end. Main thread only.

#include <string>
#include <vector>

namespace kelvaton {

class TForm1;

// Adds the paths (existing local files and folders, see LocalPaths.h) in the order given. While the
// playlist is busy nothing is added and the information box says so with the text of the button
// that would add them ("Add file" when any path is a file, else "Add dir"). The row of the first new
// row, or -1 when none was added. Throws FileError, with nothing added, for a playlist file that
// cannot be read.
int AddOutsideFiles(TForm1& form, const std::vector<std::string>& paths);

// AddOutsideFiles, then plays the first new row as a double-click on it would.
void OpenOutsideFiles(TForm1& form, const std::vector<std::string>& paths);

} // namespace kelvaton
