#pragma once

namespace vorel {

// What the search needs of the window besides the link's looks: its own look and the
// keyboard focus on its two buttons. The window implements it; the search sees no widget.
class SearchView {
public:
    virtual ~SearchView() = default;

    // A search runs: only Stop search of the link's buttons is usable.
    virtual void showSearching() = 0;

    // The keyboard focus on the search's two buttons: it goes with the search.
    enum class SearchButton { Autodetect, StopSearch };
    virtual bool hasSearchFocus(SearchButton button) const = 0;
    virtual void giveSearchFocus(SearchButton button) = 0;
};

} // namespace vorel
