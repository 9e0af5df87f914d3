#include "admin/dialogs/CertFrm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "admin/base/lang_table.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

using zora_testing::TempDir;

// The dialog with its boxes recorded instead of shown.
class RecordingCertForm : public TCertForm {
 public:
  using TCertForm::TCertForm;
  std::vector<std::pair<QString, QString>> boxes;  // caption, text
  std::vector<bool> shownWhenBoxed;  // whether the dialog was on the screen

 protected:
  void ShowBox(QMessageBox::Icon, const QString& caption, const QString& text) override {
    boxes.emplace_back(caption, text);
    shownWhenBoxed.push_back(isVisible());
  }
};

class CertFormTest : public ::testing::Test {
 protected:
  // Each text is "text INDEX", but those that name a file or a folder,
  // which keep the shipped words around the name.
  void SetUp() override {
    LoadLanguage(std::string(ZORA_SOURCE_DIR) + "/lang/lang.xml");
    for (size_t i = 0; i < kLangEntryCount; ++i)
      if (LangStr[i].text.find("$(") == std::string::npos) LangStr[i].text = "text " + std::to_string(i);
  }
  void TearDown() override { ClearLanguageForTesting(); }

  template <typename W>
  static W* Child(QWidget& form, const char* name) {
    W* widget = form.findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
};

TEST_F(CertFormTest, OpensWithTheCurrentCertificateAndMakesTheTypedOne) {
  TempDir home;
  CertSubject old;
  old.commonName = "old.example.org";
  old.country = "DE";
  ASSERT_EQ(Cert(home.path()).MakeCert(old, Cert::kLargeBits), 0);

  RecordingCertForm form(nullptr, home.path());
  EXPECT_EQ(form.windowTitle(), "text 453");
  EXPECT_EQ(Child<QLabel>(form, "HintText")->text(), "text 463");
  EXPECT_EQ(Child<QPushButton>(form, "ButtonOk")->text(), "text 454");
  auto* keyLength = Child<QComboBox>(form, "KeyLengthCombo");
  ASSERT_EQ(keyLength->count(), 2);
  EXPECT_EQ(keyLength->currentText(), "4096");
  EXPECT_EQ(Child<QLineEdit>(form, "CommonNameEdit")->text(), "old.example.org");
  EXPECT_EQ(Child<QLineEdit>(form, "CountryEdit")->text(), "DE");
  EXPECT_EQ(Child<QLineEdit>(form, "UnitEdit")->text(), "");

  keyLength->setCurrentIndex(0);
  Child<QLineEdit>(form, "CommonNameEdit")->setText("new.example.org");
  Child<QLineEdit>(form, "OrganizationEdit")->setText("Ökonomie & Co");
  Child<QPushButton>(form, "ButtonOk")->click();

  ASSERT_EQ(form.boxes.size(), 1u);
  // Titled as the dialog: "OK" is a button's word, no title.
  EXPECT_EQ(form.boxes[0], std::make_pair(QString("text 453"), QString("text 465")));
  EXPECT_EQ(form.result(), QDialog::Accepted);
  int bits = 0;
  CertSubject made;
  ASSERT_EQ(Cert(home.path()).ReadCertInfo(bits, made), 0);
  EXPECT_EQ(bits, 2048);
  EXPECT_EQ(made.commonName, "new.example.org");
  EXPECT_EQ(made.organization, "Ökonomie & Co");
  EXPECT_EQ(made.country, "DE");
}

// A three-letter country was left out of the new certificate without a
// word: the field is named, nothing is made, and the dialog stays.
TEST_F(CertFormTest, ATextTheCertificateCannotHoldIsRefusedNamingItsField) {
  TempDir home;
  RecordingCertForm form(nullptr, home.path());
  Child<QLineEdit>(form, "CommonNameEdit")->setText("host.example.org");
  Child<QLineEdit>(form, "CountryEdit")->setText("DEU");
  Child<QPushButton>(form, "ButtonOk")->click();
  ASSERT_EQ(form.boxes.size(), 1u);
  EXPECT_EQ(form.boxes[0].first, "text 0");
  EXPECT_EQ(form.boxes[0].second, "text 462: text 499");
  EXPECT_NE(form.result(), QDialog::Accepted);
  int bits = 0;
  CertSubject none;
  EXPECT_NE(Cert(home.path()).ReadCertInfo(bits, none), 0) << "no certificate was made";
}

TEST_F(CertFormTest, WithoutACertificateTheFieldsAreEmptyAndAFailedMakingSaysWhy) {
  TempDir home;
  home.write("cert0.pem/blocked", "");  // the temporary cannot be written

  RecordingCertForm form(nullptr, home.path());
  // No certificate yet is the state of every new installation, said as
  // such, with no box.
  EXPECT_EQ(Child<QLabel>(form, "HintText")->text(), "text 485\n\ntext 463");
  QTimer::singleShot(0, &form, [&form] { QTimer::singleShot(0, &form, [&form] { form.reject(); }); });
  form.Run();
  EXPECT_TRUE(form.boxes.empty());
  EXPECT_EQ(Child<QComboBox>(form, "KeyLengthCombo")->currentText(), "2048");
  for (const char* edit : {"CommonNameEdit", "EmailEdit", "OrganizationEdit", "UnitEdit", "CityEdit", "StateEdit",
                           "CountryEdit"}) {
    EXPECT_EQ(Child<QLineEdit>(form, edit)->text(), "") << edit;
  }

  Child<QPushButton>(form, "ButtonOk")->click();
  ASSERT_EQ(form.boxes.size(), 1u);
  EXPECT_EQ(form.boxes[0].first, "text 0");
  EXPECT_TRUE(form.boxes[0].second.startsWith("text 466")) << form.boxes[0].second.toStdString();
  EXPECT_TRUE(form.boxes[0].second.contains(QString::fromStdString(home.path())));
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

// The box about an unreadable certificate is centred on the dialog: it
// comes once the dialog is shown.
TEST_F(CertFormTest, TheReadFailureIsSaidOverTheShownDialog) {
  TempDir home;
  home.write("cert.pem", "not a certificate");
  RecordingCertForm form(nullptr, home.path());
  EXPECT_EQ(Child<QLabel>(form, "HintText")->text(), "text 463");
  QTimer::singleShot(0, &form, [&form] { QTimer::singleShot(0, &form, [&form] { form.reject(); }); });
  form.Run();
  ASSERT_EQ(form.boxes.size(), 1u);
  EXPECT_TRUE(form.boxes[0].second.startsWith("text 464")) << form.boxes[0].second.toStdString();
  EXPECT_EQ(form.shownWhenBoxed, std::vector<bool>{true});
}

// The reported case: the program run as root, cert.pem in the certificate's
// folder a member's link to a file only root may read. The dialog shows
// none of that file; its box names the link, and making a certificate is
// refused with the link named, the file left as it was.
TEST_F(CertFormTest, ACertificateLinkedByAnotherIsNeitherShownNorOverwritten) {
  TempDir home;  // in /tmp, which everyone may write: no link there is followed
  CertSubject secret;
  secret.commonName = "root-only.example.org";
  TempDir elsewhere;
  ASSERT_EQ(Cert(elsewhere.path()).MakeCert(secret, Cert::kDefaultBits), 0);
  ASSERT_EQ(::symlink(elsewhere.file("cert.pem").c_str(), home.file("cert.pem").c_str()), 0);
  const std::string before = TempDir::read(elsewhere.file("cert.pem"));
  const QString named = QString::fromStdString("the symbolic link " + home.file("cert.pem") + ", or a folder");

  RecordingCertForm form(nullptr, home.path());
  QTimer::singleShot(0, &form, [&form] { QTimer::singleShot(0, &form, [&form] { form.reject(); }); });
  form.Run();
  ASSERT_EQ(form.boxes.size(), 1u);
  EXPECT_TRUE(form.boxes[0].second.startsWith("text 464")) << form.boxes[0].second.toStdString();
  EXPECT_TRUE(form.boxes[0].second.contains(named)) << form.boxes[0].second.toStdString();
  EXPECT_EQ(Child<QLineEdit>(form, "CommonNameEdit")->text(), "");

  Child<QPushButton>(form, "ButtonOk")->click();
  ASSERT_EQ(form.boxes.size(), 2u);
  EXPECT_TRUE(form.boxes[1].second.startsWith("text 466")) << form.boxes[1].second.toStdString();
  EXPECT_TRUE(form.boxes[1].second.contains(named)) << form.boxes[1].second.toStdString();
  EXPECT_EQ(TempDir::read(elsewhere.file("cert.pem")), before);
}

}  // namespace
}  // namespace ZORASRV
