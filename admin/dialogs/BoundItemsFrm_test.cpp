/*
 * Drives the traffic item dialog through its own fields and list editor, with the test language
 * filled in and message boxes recorded. Each test starts from a form holding two items. Type sets
 * the three fields, and the editor's Add, Replace and Choose reach FormItem and ShowItem as a user
 * would. The tests cover the captions and field limits, how an item is formed and tidied, which
 * typed values are refused with which word, and Browse writing the picked folder into the
 * directory field.
 */
#include "admin/dialogs/BoundItemsFrm.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include "admin/base/lang_names.h"
#include "admin/dialogs/account_dialogs_testing.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/dialogs/ordered_list_editor.h"

namespace ZORASRV {
namespace {

using testing::L;
using Items = std::vector<std::string>;

class BoundItemsFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language is filled before the form is made, because the constructor sets its captions
    // from it.
    testing::FillTestLanguage();
    form = std::make_unique<TBoundItemsForm>();
    form->SetItems({"10,60,/srv/a", "20,5,/srv/b"});
  }
  void Type(const char* traffic, const char* duration, const char* dir) {
    form->TrafficEdit()->setText(traffic);
    form->DurationEdit()->setText(duration);
    form->DirEdit()->setText(dir);
  }
  std::unique_ptr<TBoundItemsForm> form;
  TMessageBoxRecorder boxes;
};

TEST_F(BoundItemsFormTest, CaptionsAndLimits) {
  EXPECT_EQ(FromQ(form->findChild<QLabel*>("DirLabel")->text()), L(kLangDirectory));
  EXPECT_EQ(FromQ(form->findChild<QLabel*>("TrafficLabel")->text()), L(kLangTrafficMb));
  EXPECT_EQ(FromQ(form->findChild<QLabel*>("DurationLabel")->text()), L(kLangPeriodMinutes));
  for (const QLineEdit* edit : {form->TrafficEdit(), form->DurationEdit()}) {
    EXPECT_EQ(dynamic_cast<const TLineValidator*>(edit->validator())->MaxLength(), 8);
  }
  // The form asks for at least 380 by 320 or its size hint, so both bounds are met.
  EXPECT_GE(form->minimumWidth(), 300);
  EXPECT_GE(form->minimumHeight(), 300);
}

TEST_F(BoundItemsFormTest, ItemsAreFormedFromTheFields) {
  // Each case gives the typed fields, the expected item or nullopt, and what the directory field
  // holds afterwards. A refused directory is still shown trimmed.
  struct Case {
    const char *traffic, *duration, *dir;
    std::optional<std::string> item;
    const char* dirAfter;
  } cases[] = {
      {"007", " 60", "  /srv/x y  ", "7,60,/srv/x y", "/srv/x y"},
      {"1", "2", "/srv/a,b", "1,2,/srv/a,b", "/srv/a,b"},
      {"1", "2", "   ", std::nullopt, ""},
      {"1", "2", "/srv/a|b", std::nullopt, "/srv/a|b"},
      {"1", "2", "/srv/&<>'", std::nullopt, "/srv/&<>'"},
  };
  for (const Case& c : cases) {
    Type(c.traffic, c.duration, c.dir);
    EXPECT_EQ(form->FormItem(), c.item) << c.dir;
    EXPECT_EQ(form->DirEdit()->text().toStdString(), c.dirAfter);
  }
  // Only the two cases with refused characters open a box. The blank directory gives nullopt
  // without one.
  ASSERT_EQ(boxes.boxes.size(), 2u) << "the refused characters show the invalid-name box";
  EXPECT_EQ(boxes.boxes[0].caption, L(kLangError));
  // The number fields are rewritten with the tidied values even though the item itself is not
  // kept.
  Type("007", " 60", "/srv/x");
  form->FormItem();
  EXPECT_EQ(form->TrafficEdit()->text(), "7") << "the fields show what the item holds";
  EXPECT_EQ(form->DurationEdit()->text(), "60");
}

// Each would be saved as an item the engine reads otherwise or leaves out:
// "-5" as 4294967291, "2.5" as 2, letters and an empty field as 0 (the
// engine drops an item with 0: no limit), a relative directory as naming
// nothing. Each is refused with its word, not added.
TEST_F(BoundItemsFormTest, ANumberOrADirectoryTheEngineWouldNotReadAsTypedIsRefused) {
  const struct {
    const char *traffic, *duration, *dir;
    size_t word;
  } cases[] = {
      {"-5", "60", "/srv/c", kLangNumberCannotNegative},
      {"5", " -1", "/srv/c", kLangNumberCannotNegative},
      {"2.5", "60", "/srv/c", kLangNumberMustWholeNumberWithout},
      {"5", "1,5", "/srv/c", kLangNumberMustWholeNumberWithout},
      {"5", "abc", "/srv/c", kLangNumberWrittenWithDigitsOnly},
      {"5", "0", "/srv/c", kLangTrafficPeriodAreAtLeast},
      {"", "60", "/srv/c", kLangTrafficPeriodAreAtLeast},
      {"5", "60", "srv/c", kLangDirectoryFullPathBeginningWith_496},
  };
  Items words;
  for (const auto& c : cases) {
    Type(c.traffic, c.duration, c.dir);
    // A refused Add gives false, and the list is checked afterwards to be unchanged.
    EXPECT_FALSE(form->Editor()->Add()) << c.traffic << " " << c.duration << " " << c.dir;
    words.push_back(L(c.word));
  }
  // One box per case, in case order, each with that case's word.
  EXPECT_EQ(testing::BoxTexts(boxes), words);
  EXPECT_EQ(form->Items(), (Items{"10,60,/srv/a", "20,5,/srv/b"}));
}

TEST_F(BoundItemsFormTest, AddReplaceAndChoose) {
  form->Editor()->Choose(0);
  EXPECT_EQ(form->TrafficEdit()->text(), "10");
  EXPECT_EQ(form->DurationEdit()->text(), "60");
  EXPECT_EQ(form->DirEdit()->text(), "/srv/a");
  Type("5", "6", "/srv/c");
  // Here the added item lands first in the list.
  EXPECT_TRUE(form->Editor()->Add());
  EXPECT_EQ(form->Items(), (Items{"5,6,/srv/c", "10,60,/srv/a", "20,5,/srv/b"}));
  form->Editor()->Choose(2);
  Type("1", "1", "/srv/d,e");
  EXPECT_TRUE(form->Editor()->Replace());
  EXPECT_EQ(form->Items().back(), "1,1,/srv/d,e");
  // Choosing another item and coming back reloads the fields from the stored line.
  form->Editor()->Choose(0);
  form->Editor()->Choose(2);
  EXPECT_EQ(form->DirEdit()->text(), "/srv/d,e") << "a directory with a comma stays whole";
}

TEST_F(BoundItemsFormTest, BrowseFillsTheDirectory) {
  // Stands in for the modal dialogs: any dialog other than the folder picker is rejected, and the
  // picker is pointed at /tmp and accepted.
  TModalScript script([](QDialog& dialog) {
    auto* picker = qobject_cast<QFileDialog*>(&dialog);
    if (picker == nullptr) return int(QDialog::Rejected);
    picker->setDirectory("/tmp");
    picker->selectFile("/tmp");
    return int(QDialog::Accepted);
  });
  form->BrowseButton()->click();
  EXPECT_EQ(form->DirEdit()->text(), "/tmp");
}

}  // namespace
}  // namespace ZORASRV
