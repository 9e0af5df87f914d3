/*
 * Tests for TPropertyGrid. Each test adds rows to a fresh grid inside a window titled "Form",
 * drives them through the test helpers (TypeInto, Choose, key clicks, button clicks), then checks
 * the values shown and the boxes collected in |boxes|. An expected box text starts with the window
 * title, then CR LF, the caption and the validator's message. The number, port and fallback tests
 * type their cases in order into the same row. A refused case therefore shows whatever the case
 * before it left accepted, so reordering a table changes its expected values.
 */
#include "admin/dialogs/property_grid.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include "admin/base/field_checks.h"
#include "admin/base/lang_names.h"
#include "admin/dialogs/account_dialogs_testing.h"
#include "admin/dialogs/dialogs_testing.h"
#include "admin/dialogs/keys_testing.h"
#include "admin/dialogs/message_box.h"

namespace ZORASRV {
namespace {

using testing::FillTestLanguage;
using testing::L;
using testing::TypeInto;

class PropertyGridTest : public ::testing::Test {
 protected:
  // The language is filled before any row is made, because flag rows and the refusal messages take
  // their texts from it (L(kLangYes) and others).
  void SetUp() override {
    FillTestLanguage();
    window.setWindowTitle("Form");
    // Parented to |window|, so the grid is owned and deleted with it; the window's title is the
    // first line of every expected box.
    grid = new TPropertyGrid(&window);
  }
  QWidget window;
  TPropertyGrid* grid;
  TMessageBoxRecorder boxes;
};

// The button row gets no handler and the default typing flag, so its edit must be read-only; a
// text row has no button at all.
TEST_F(PropertyGridTest, RowsKeepTheirCaptionsKindsAndLimits) {
  int text = grid->AddTextRow("name", 5);
  int pick = grid->AddPickRow("kind", {"a", "b"});
  int editable = grid->AddPickRow("ip", {"any"}, TPropertyGrid::TPick::kEditable, 15);
  int flag = grid->AddFlagRow("on");
  int button = grid->AddButtonRow("rules", nullptr);
  ASSERT_EQ(grid->RowCount(), 5);
  EXPECT_EQ(grid->Caption(pick), "kind");
  EXPECT_EQ(grid->item(text, 0)->text(), "name");
  EXPECT_EQ(grid->MaxLength(text), 5);
  EXPECT_FALSE(qobject_cast<QComboBox*>(grid->Editor(pick))->isEditable());
  EXPECT_EQ(grid->MaxLength(editable), 15);
  EXPECT_EQ(grid->Value(flag), L(kLangYes)) << "a new flag row shows on";
  EXPECT_TRUE(qobject_cast<QLineEdit*>(grid->Editor(button))->isReadOnly());
  EXPECT_EQ(grid->Button(button)->text(), "...");
  EXPECT_EQ(grid->Button(text), nullptr);
}

// The raw text mixes HTML-special characters, quotes and a non-ASCII letter, to show that values
// pass through unescaped and intact. The empty text must round-trip too.
TEST_F(PropertyGridTest, ValuesRoundTripWithEveryCharacter) {
  int text = grid->AddTextRow("t");
  int pick = grid->AddPickRow("p", {"x", "y"});
  int editable = grid->AddPickRow("e", {"x"}, TPropertyGrid::TPick::kEditable);
  const std::string raw = "a&b<c>d'e\"f ü";
  for (int row : {text, editable}) {
    grid->SetValue(row, raw);
    EXPECT_EQ(grid->Value(row), raw);
    grid->SetValue(row, "");
    EXPECT_EQ(grid->Value(row), "");
  }
  // A fixed pick row is checked apart from the loop: first with a listed item, then with a value
  // outside its list that must still be shown.
  grid->SetValue(pick, "y");
  EXPECT_EQ(grid->Value(pick), "y");
  grid->SetValue(pick, "not listed");
  EXPECT_EQ(grid->Value(pick), "not listed") << "a fixed row still shows a value outside its list";
}

// Only typing is limited. A longer value set by the program (16 characters in a 5-limit row) or
// chosen from the list (34 characters in a 15-limit row) is kept whole. Typing "abcdefgh" stops at
// five characters.
TEST_F(PropertyGridTest, TheLimitStopsTypingButNeverCutsWhatTheProgramShows) {
  int text = grid->AddTextRow("t", 5);
  int editable = grid->AddPickRow("ip", {"All the addresses of this computer"}, TPropertyGrid::TPick::kEditable, 15);
  grid->SetValue(text, "longer than five");
  EXPECT_EQ(grid->Value(text), "longer than five");
  testing::Choose(*grid, editable, "All the addresses of this computer");
  EXPECT_EQ(grid->Value(editable), "All the addresses of this computer");
  EXPECT_EQ(TypeInto(*grid, text, "abcdefgh"), "abcde");
}

TEST_F(PropertyGridTest, FlagRowsAreOnExactlyWhenShowingYes) {
  int flag = grid->AddFlagRow("f");
  grid->SetFlagValue(flag, false);
  EXPECT_EQ(grid->Value(flag), L(kLangNo));
  EXPECT_FALSE(grid->FlagValue(flag));
  testing::Choose(*grid, flag, L(kLangYes));
  EXPECT_TRUE(grid->FlagValue(flag));
}

// A number row holds a number exactly as it shows it: tidied when left, or
// refused with a word and given back its last value. Letters never become
// 0 ("no limit") and a number above the row's largest is never cut to it.
TEST_F(PropertyGridTest, NumberRowsAreTidiedOrRefusedWhenLeft) {
  // Limits of 5 and 10 characters leave room for each row's largest value, 65535 and 4294967295.
  int seconds = grid->AddNumberRow("Seconds", 5, 65535);
  int count = grid->AddNumberRow("Count", 10, 4294967295u);
  grid->SetValue(seconds, "30");
  // Each case's |shown| is what the row holds after leaving it. A refusal gives back the last
  // accepted value: the seconds row keeps "21" after "70000", and the count row keeps "4294967295"
  // after "99999999999" and "+5".
  struct Case {
    int row;
    std::string typed, shown, refusal;
  } cases[] = {
      {seconds, "21", "21", ""},
      {seconds, "0021", "21", ""},
      {seconds, "70000", "21", "Form\r\nSeconds: " + NumberAboveRefusal("65535")},
      {seconds, "abc", "21", "Form\r\nSeconds: " + L(kLangNumberWrittenWithDigitsOnly)},
      {seconds, "12abc", "21", "Form\r\nSeconds: " + L(kLangNumberWrittenWithDigitsOnly)},
      {count, "007", "7", ""},
      {count, "", "0", ""},
      {count, " 12 ", "12", ""},
      {count, "4294967295", "4294967295", ""},
      {count, "99999999999", "4294967295", "Form\r\nCount: " + NumberAboveRefusal("4294967295")},
      {count, "+5", "4294967295", "Form\r\nCount: " + L(kLangNumberWrittenWithDigitsOnly)},
  };
  for (const Case& c : cases) {
    // Cleared per case, so each case sees only the box its own typing caused.
    boxes.boxes.clear();
    EXPECT_EQ(TypeInto(*grid, c.row, c.typed), c.shown) << c.typed;
    EXPECT_EQ(testing::BoxTexts(boxes), c.refusal.empty() ? std::vector<std::string>{}
                                                          : std::vector<std::string>{c.refusal})
        << c.typed;
  }
}

// Escape in a row being edited gives it back its value and goes no further:
// the dialog's own Escape would discard every edit of every page. A second
// Escape, outside an edit, reaches the dialog.
TEST_F(PropertyGridTest, EscapeRevertsTheRowBeingEditedAndGoesNoFurther) {
  // A real QDialog is needed so the test can see whether an Escape reached reject().
  QDialog dialog;
  auto* sheet = new TPropertyGrid(&dialog);
  int text = sheet->AddTextRow("t");
  int editable = sheet->AddPickRow("ip", {"any"}, TPropertyGrid::TPick::kEditable, 15);
  sheet->SetValue(text, "kept");
  sheet->SetValue(editable, "10.0.0.1");
  // Shown and active, so the key clicks go to the focused editor as they would for a user.
  testing::ShowActive(dialog);
  for (int row : {text, editable}) {
    // The edit is typed into and then escaped, so the row returns to its value set by the program,
    // and the dialog stays visible.
    testing::TypeAndPress(sheet->Editor(row), "typed", Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible()) << row;
    EXPECT_EQ(sheet->Value(row), row == text ? "kept" : "10.0.0.1");
  }
  // The row is no longer being edited, so this Escape passes through to the dialog, which closes
  // with Rejected.
  QTest::keyClick(sheet->Editor(text), Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Tab goes from value to value; the table's own Tab went to the next row's
// caption, two Tabs a row.
TEST_F(PropertyGridTest, TabGoesFromValueToValue) {
  int first = grid->AddTextRow("a");
  int pick = grid->AddPickRow("b", {"x", "y"});
  int last = grid->AddTextRow("c");
  testing::ShowActive(window);
  // Focus starts in the first value cell; each Tab must land on the next row's editor, and Backtab
  // on the previous one.
  grid->Editor(first)->setFocus();
  QTest::keyClick(grid->Editor(first), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), grid->Editor(pick));
  QTest::keyClick(grid->Editor(pick), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), grid->Editor(last));
  QTest::keyClick(grid->Editor(last), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), grid->Editor(pick));
}

// The readers wrap a minus modulo 2^32: "-5" would be 4294967291, no limit
// at all. Every number row refuses it and keeps the value it had.
TEST_F(PropertyGridTest, NumberRowsRefuseNegativeNumbersAndKeepTheirValue) {
  // The ratio row's limit of 2 still lets "-1" be typed.
  int count = grid->AddNumberRow("Connections", 10, 4294967295u);
  int ratio = grid->AddNumberRow("Ratio", 2, 99);
  grid->SetValue(count, "8");
  grid->SetValue(ratio, "3");
  for (const char* typed : {"-5", " -1", "-0"}) EXPECT_EQ(TypeInto(*grid, count, typed), "8") << typed;
  EXPECT_EQ(TypeInto(*grid, ratio, "-1"), "3");
  // Four boxes: three from the count row's refusals and one from the ratio row's.
  ASSERT_EQ(boxes.boxes.size(), 4u);
  EXPECT_EQ(boxes.boxes[0].text, "Form\r\nConnections: " + L(kLangNumberCannotNegative));
  EXPECT_EQ(TypeInto(*grid, count, "12"), "12");
  // "12" became the last accepted value, so the next refusal returns to it rather than to the
  // loaded "8".
  EXPECT_EQ(TypeInto(*grid, count, "-3"), "12") << "the last accepted value comes back";
}

// The readers stop at a decimal mark: "2.5" would be 2 without a word.
// Every number row refuses a fraction as it refuses a negative number.
TEST_F(PropertyGridTest, NumberRowsRefuseFractionsAndKeepTheirValue) {
  int count = grid->AddNumberRow("Connections", 10, 4294967295u);
  int seconds = grid->AddNumberRow("Seconds", 5, 65535);
  grid->SetValue(count, "8");
  grid->SetValue(seconds, "60");
  for (const char* typed : {"2.5", "1,5", " .5", "3."}) EXPECT_EQ(TypeInto(*grid, count, typed), "8") << typed;
  EXPECT_EQ(TypeInto(*grid, seconds, "1.5"), "60");
  // Four refusals in the count row and one in the seconds row, so the seconds box is at index 4.
  ASSERT_EQ(boxes.boxes.size(), 5u);
  EXPECT_EQ(boxes.boxes[0].text, "Form\r\nConnections: " + L(kLangNumberMustWholeNumberWithout));
  EXPECT_EQ(boxes.boxes[4].text, "Form\r\nSeconds: " + L(kLangNumberMustWholeNumberWithout));
  EXPECT_EQ(TypeInto(*grid, count, "12"), "12");
}

TEST_F(PropertyGridTest, PortRowsTakeOnlyAPortFrom1To65535) {
  // A plain text row becomes a port row only through its validator.
  int port = grid->AddTextRow("Port", 5);
  grid->SetValidator(port, PortValidator());
  grid->SetValue(port, "21");
  struct Case {
    // A refused port returns to "65535", the last accepted case. An empty value has its own
    // message, different from the one for an out-of-range value.
    std::string typed, shown, refusal;
  } cases[] = {
      {"2121", "2121", ""},
      {"02122", "2122", ""},
      {"65535", "65535", ""},
      {"abc", "65535", L(kLangPortNumberFrom165535)},
      {"0", "65535", L(kLangPortNumberFrom165535)},
      {"65536", "65535", L(kLangPortNumberFrom165535)},
      {"-21", "65535", L(kLangPortNumberFrom165535)},
      {"2 1", "65535", L(kLangPortNumberFrom165535)},
      {"", "65535", L(kLangEnterPortNumber)},
  };
  for (const Case& c : cases) {
    boxes.boxes.clear();
    EXPECT_EQ(TypeInto(*grid, port, c.typed), c.shown) << c.typed;
    if (c.refusal.empty()) {
      EXPECT_TRUE(boxes.boxes.empty()) << c.typed;
    } else {
      ASSERT_EQ(boxes.boxes.size(), 1u) << c.typed;
      EXPECT_EQ(boxes.boxes[0].text, "Form\r\nPort: " + c.refusal);
    }
  }
}

TEST_F(PropertyGridTest, ARefusingValidatorShowsTheDesignedBoxAndLeavesItsFallback) {
  int row = grid->AddTextRow("Address");
  // On refusal this validator writes its own fallback into the value, which the grid keeps instead
  // of the last accepted value.
  grid->SetValidator(row, [](std::string& value) -> std::optional<std::string> {
    if (value == "good") return std::nullopt;
    value = "fallback";
    return std::string("bad address");
  });
  EXPECT_EQ(TypeInto(*grid, row, "x"), "fallback");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Form\r\nAddress: bad address");
  EXPECT_EQ(boxes.boxes[0].icon, TBoxIcon::kError);
  // The row now holds "fallback", which is refused again, so this check adds the second box.
  EXPECT_FALSE(grid->CheckRow(row));
  EXPECT_EQ(TypeInto(*grid, row, "good"), "good");
  // Still two: the accepted "good" adds no box.
  EXPECT_EQ(boxes.boxes.size(), 2u);
}

TEST_F(PropertyGridTest, AnUneditedRowIsNotChecked) {
  int row = grid->AddNumberRow("n", 10, 99);
  // A value the validator would refuse, loaded by the program.
  grid->SetValue(row, "loaded 500");
  auto* edit = qobject_cast<QLineEdit*>(grid->Editor(row));
  // editingFinished without any typing must not run the validator, so the loaded value stays.
  emit edit->editingFinished();
  EXPECT_EQ(grid->Value(row), "loaded 500");
}

TEST_F(PropertyGridTest, TheButtonRunsItsRowsHandlerAndTypingIsAllowedOnlyWhenAsked) {
  // Each handler records the row it was called with, which proves the button passes its own row.
  int clicked = -1;
  int plain = grid->AddButtonRow("rules", [&](int row) { clicked = row; });
  int typed = grid->AddButtonRow("file", [&](int row) { clicked = row; }, true, 0);
  grid->Button(typed)->click();
  EXPECT_EQ(clicked, typed);
  grid->Button(plain)->click();
  EXPECT_EQ(clicked, plain);
  // Only the row added with typing allowed has an editable line edit.
  EXPECT_FALSE(qobject_cast<QLineEdit*>(grid->Editor(typed))->isReadOnly());
}

}  // namespace
}  // namespace ZORASRV
