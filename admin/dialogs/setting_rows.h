#pragma once

// TSettingRows: the rows of a settings dialog, each bound once to the
// setting it shows, as the dialog adds it: how the row shows the setting
// of a configuration object and how it writes the row back. Load and Save
// then walk the rows, so a new setting is one line where its row is added,
// and no row index is typed for loading or saving.
//
// A field is a member pointer (&TServerConf::port) or a function giving
// the field of a configuration, const or not
// ([](auto& s) -> auto& { return s.passivemode.port_begin; }).
// GUI thread only.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "admin/dialogs/property_grid.h"

namespace ZORASRV {

// |added|, the index an Add*Row call returned, where the page's enumeration
// of rows names it |row|; a row that stands elsewhere ends the program, as
// every test that makes the dialog then shows.
int RowAt(int row, int added);

template <typename Conf>
class TSettingRows {
 public:
  using Show = std::function<void(TPropertyGrid& grid, int row, const Conf& conf)>;
  using Keep = std::function<void(const TPropertyGrid& grid, int row, Conf& conf)>;

  // Each binds the row |added| of |grid| and returns it.
  int Bind(TPropertyGrid* grid, int added, Show show, Keep keep) {
    rows_.push_back({grid, added, std::move(show), std::move(keep)});
    return added;
  }
  // The row's text is the field.
  template <typename Field>
  int Text(TPropertyGrid* grid, int added, Field field) {
    return Bind(
        grid, added, [field](TPropertyGrid& g, int row, const Conf& c) { g.SetValue(row, std::invoke(field, c)); },
        [field](const TPropertyGrid& g, int row, Conf& c) { std::invoke(field, c) = g.Value(row); });
  }
  // A flag row showing a boolean field.
  template <typename Field>
  int Flag(TPropertyGrid* grid, int added, Field field) {
    return Bind(
        grid, added, [field](TPropertyGrid& g, int row, const Conf& c) { g.SetFlagValue(row, std::invoke(field, c)); },
        [field](const TPropertyGrid& g, int row, Conf& c) { std::invoke(field, c) = g.FlagValue(row); });
  }
  // The row shows toRow(field) and writes fromRow(row text) back.
  template <typename Field, typename ToRow, typename FromRow>
  int Mapped(TPropertyGrid* grid, int added, Field field, ToRow toRow, FromRow fromRow) {
    return Bind(
        grid, added,
        [field, toRow](TPropertyGrid& g, int row, const Conf& c) { g.SetValue(row, toRow(std::invoke(field, c))); },
        [field, fromRow](const TPropertyGrid& g, int row, Conf& c) { std::invoke(field, c) = fromRow(g.Value(row)); });
  }

  // Every row, in the order bound.
  void Load(const Conf& conf) const {
    for (const TRow& r : rows_) r.show(*r.grid, r.row, conf);
  }
  void Save(Conf& conf) const {
    for (const TRow& r : rows_) r.keep(*r.grid, r.row, conf);
  }

 private:
  struct TRow {
    TPropertyGrid* grid;
    int row;
    Show show;
    Keep keep;
  };
  std::vector<TRow> rows_;
};

}  // namespace ZORASRV
