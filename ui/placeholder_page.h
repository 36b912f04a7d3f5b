// A page that holds a row's place in the page stack until its page is
// written: the page frame with the row's title and one sentence saying that
// the page is not in this version yet.
#pragma once

#include <QString>

class QWidget;

namespace kivui {

// "The <row title> page is not part of this version of Dovrane Kiv yet."
QString placeholder_sentence(int row);
QWidget* placeholder_page(int row);

}  // namespace kivui
