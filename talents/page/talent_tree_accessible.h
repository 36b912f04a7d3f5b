// What screen readers are told about a talent tree: a list named after the
// tree whose items are its talents in reading order, each named after the
// talent with its ranks ("rank r of max") as description and value, the
// keyboard's tile marked focused. Talents are taken and given back through
// the items' actions as by the keys. UI thread only.
#pragma once

#include <QString>

namespace kivui {

class TalentTreeView;

// Makes talent trees known to assistive tools in that way; the view calls it
// in its constructor.
void describe_talent_tree(TalentTreeView& view);

// Tells assistive tools that the keyboard's tile moved (a focus event for the
// talent when the tree has the focus) or that its ranks changed.
void tell_tile_focused(TalentTreeView& view, int talent);
void tell_ranks_changed(TalentTreeView& view, int talent);

// The words of a talent's ranks: "rank 2 of 5".
QString talent_rank_words(int rank, int max_rank);

}  // namespace kivui
