// Placeholders of the rows whose pages come from other parts of the program:
// the auction pages. Each build_*
// gives an empty page and the other operations do nothing. A page replaces
// its placeholders here with its own source file.
#include "ui/main_window.h"
#include "ui/placeholder_page.h"

namespace kivui {



}  // namespace kivui
