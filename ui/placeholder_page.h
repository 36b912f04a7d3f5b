// An empty page that holds a row's place in the page stack until its page is
// written: the page frame with the row's title and nothing else.
#pragma once

class QWidget;

namespace kivui {

QWidget* placeholder_page(int row);

}  // namespace kivui
