// The three item editors of the account sheets: directory rights, virtual
// directories and virtual links.

#include <gtest/gtest.h>

#include <filesystem>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/DirAccessItemsFrm.h"
#include "admin/dialogs/VdirItemsFrm.h"
#include "admin/dialogs/VlinkItemsFrm.h"
#include "admin/dialogs/account_dialogs_testing.h"
#include "admin/dialogs/allowed_dirs.h"
#include "admin/dialogs/ordered_list_editor.h"
#include "admin/dialogs/permission_letters.h"
#include "admin/dialogs/vdir_entry.h"
#include "ui_DirAccessItemsFrm.h"
#include "ui_VdirItemsFrm.h"
#include "tests/support/temp_dir.h"
#include "ui_VlinkItemsFrm.h"

namespace ZORASRV {
namespace {

using testing::L;
using Lines = std::vector<std::string>;

// The test expects PermsOf to keep only known capital letters and PermsText to write them in the
// fixed order RWDALMVI: "ILR" comes back as "RLI", and lower case "rwd" as nothing.
TEST(PermissionLettersTest, LettersComeOutInTheirOrderAndOnlyCapitalsCount) {
  EXPECT_EQ(PermsText(PermsOf("ILR")), "RLI");
  EXPECT_EQ(PermsText(PermsOf("IVMLADWR")), "RWDALMVI");
  EXPECT_EQ(PermsText(PermsOf("rwd")), "");
  EXPECT_EQ(PermsText(PermsOf("I")), "I");
  // SplitDirAccessEntry splits at the first comma only, so a directory holding a comma stays
  // whole.
  const TDirAccessEntry entry = SplitDirAccessEntry("RW,/srv/a,b");
  EXPECT_EQ(entry.letters, "RW");
  EXPECT_EQ(entry.directory, "/srv/a,b");
}

// A path passes when it equals an allowed folder or lies below it, compared without regard to
// case; "/srv/ftpother" shows that the match must end at a path component.
TEST(AllowedDirsTest, EqualOrBelowAnAllowedFolderPasses) {
  const std::vector<std::string> allowed = {"/srv/ftp"};
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {
      {"/srv/ftp", true},   {"/SRV/FTP", true},       {"/srv/ftp/pub", true},
      {"/srv/ftpother", false},  // a component boundary, unlike a bare prefix
      {"/data/ftp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsInsideAllowedDir(allowed, c.path), c.inside) << c.path;
  // No allowed folder lets nothing pass, while a single empty entry lets every path pass.
  EXPECT_FALSE(IsInsideAllowedDir({}, "/srv"));
  EXPECT_TRUE(IsInsideAllowedDir({""}, "/anything"));
}

TEST(AllowedDirsTest, HomeMacroAndTrailingSlashesOfTheRights) {
  // The letters up to the first comma are removed, only the upper case $(HOME) is replaced,
  // trailing slashes are dropped, and an entry with no comma ("L") stays as it is.
  EXPECT_EQ(AllowedDirsOf({"RLI,$(HOME)/pub//", "RW,/srv/x,y", "L", "R,$(home)/a"}, "/home/bob"),
            (std::vector<std::string>{"/home/bob/pub", "/srv/x,y", "L", "$(home)/a"}));
  // With an empty home, "$(HOME)/pub" becomes "/pub".
  EXPECT_EQ(AllowedDirsOf({"RLI,$(HOME)/pub"}, ""), (std::vector<std::string>{"/pub"}));
}

TEST(VdirEntryTest, FlagsAreMarksAnywhereAndShortLinesAreNoEntries) {
  // Flags are written as the trailing marks [visible] and [link], in that order.
  EXPECT_EQ(VdirEntryText("pub", "/srv/pub", "/home/a", true, true), "pub,/srv/pub,/home/a,[visible],[link]");
  // The line has no [visible] mark, so visibleinlist comes back false while showaslink is true.
  const std::optional<VdirConf> vdir = ParseVdirEntry("pub,/srv/pub,/home/a,[link]");
  ASSERT_TRUE(vdir);
  EXPECT_EQ(vdir->virtualname, "pub");
  EXPECT_EQ(vdir->mappedtopath, "/home/a");
  EXPECT_FALSE(vdir->visibleinlist);
  EXPECT_TRUE(vdir->showaslink);
  // Fewer than three pieces make no entry; the empty piece is dropped before counting, so
  // "pub,,/srv/pub" also has only two.
  EXPECT_FALSE(ParseVdirEntry("pub,/srv/pub"));
  EXPECT_FALSE(ParseVdirEntry("pub,,/srv/pub"));  // the empty piece is dropped
}

class DirAccessEditorTest : public ::testing::Test, public testing::TTestLanguage {
 protected:
  Ui::DirAccessItemsFrm& ui() { return form.Form(); }
  // Selecting a row makes the form fill its fields and boxes from that line, as the checks below
  // show.
  void Choose(int row) { form.ItemsEditor().Choose(row); }
  TDirAccessItemsForm form{nullptr};
};

TEST_F(DirAccessEditorTest, CaptionsAndBoxesInTheirPlaces) {
  EXPECT_EQ(FromQ(form.windowTitle()), L(kLangDirectoryRights_179));
  EXPECT_EQ(FromQ(ui().ReadCheckBox->text()), L(kLangRead));
  EXPECT_EQ(FromQ(ui().AppendCheckBox->text()), L(kLangAppend));
  EXPECT_EQ(FromQ(ui().DeleteCheckBox->text()), L(kLangDelete_185));
  EXPECT_EQ(FromQ(ui().InheritCheckBox->text()), L(kLangInheritSubdirectories));
  // A fresh form has no box checked, so its letters are empty.
  EXPECT_EQ(form.PermsText(), "");
  EXPECT_GE(form.minimumWidth(), 400);
  EXPECT_GE(form.minimumHeight(), 290);
}

TEST_F(DirAccessEditorTest, ChoosingAnEntryShowsItsLettersAndWholeDirectory) {
  form.SetItems({"RWD,/srv/a,b", "rwl,/x"});
  Choose(0);
  EXPECT_EQ(form.PermsText(), "RWD");
  EXPECT_EQ(ui().DirEdit->text(), "/srv/a,b");
  Choose(1);
  // "rwl" holds no capital, so choosing it clears every box.
  EXPECT_EQ(form.PermsText(), "");  // lower case letters are no rights
}

TEST_F(DirAccessEditorTest, AddInsertsBeforeTheSelectionOrAppends) {
  form.SetItems({"R,/1", "R,/2", "R,/3", "R,/4", "R,/5"});
  Choose(2);
  // All eight rights are checked; they come out as one run of letters in the fixed order.
  form.SetPermChecks("RWDALMVI");
  // Surrounding spaces are trimmed and the trimmed text is written back into the field.
  ui().DirEdit->setText("  /new  ");
  form.ItemsEditor().Add();
  EXPECT_EQ(ui().DirEdit->text(), "/new");
  // With row 2 selected, the new entry lands at index 2 and pushes "R,/3" and the rest down.
  EXPECT_EQ(form.Items(), (Lines{"R,/1", "R,/2", "RWDALMVI,/new", "R,/3", "R,/4", "R,/5"}));

  // On an empty list with nothing selected, the entry is appended and then becomes the selection.
  TDirAccessItemsForm fresh(nullptr);
  fresh.SetPermChecks("I");
  // The rights editor takes a directory beginning with $(HOME).
  fresh.Form().DirEdit->setText("$(HOME)");
  fresh.ItemsEditor().Add();
  EXPECT_EQ(fresh.Items(), Lines{"I,$(HOME)"});
  EXPECT_EQ(fresh.ItemsEditor().Selected(), 0);
}

TEST_F(DirAccessEditorTest, EmptyOrRefusedInputLeavesTheListAlone) {
  TMessageBoxRecorder boxes;
  form.SetItems({"R,/1"});
  form.SetPermChecks("R");
  // A directory of only spaces trims to empty: Add does nothing and shows no box.
  ui().DirEdit->setText("   ");
  form.ItemsEditor().Add();  // no directory
  EXPECT_TRUE(boxes.boxes.empty());
  form.SetPermChecks("");
  ui().DirEdit->setText("/x");
  form.ItemsEditor().Add();  // no letter: an entry that would give nothing, said
  form.SetPermChecks("R");
  // A '*' makes the path invalid, so the second box is the invalid-path error.
  ui().DirEdit->setText("/a*b");
  form.ItemsEditor().Add();
  // Only the two refusals produce boxes, in order; the list keeps its one entry.
  EXPECT_EQ(testing::BoxTexts(boxes), (Lines{L(kLangChooseAtLeastOneRight), InvalidPathErrorText()}));
  EXPECT_EQ(form.Items(), Lines{"R,/1"});
}

// The engine takes a directory that is no full path as naming nothing: the
// entry would be saved and do nothing. Each editor refuses it with a word;
// "$(HOME)" stands for a full path where the engine replaces it.
TEST(ItemEditorsTest, ADirectoryTheEngineWouldTakeAsNamingNothingIsRefused) {
  // This is not a fixture test, so the test language is filled in by hand before any form is
  // built.
  testing::FillTestLanguage();
  TMessageBoxRecorder boxes;
  TDirAccessItemsForm rights(nullptr);
  rights.SetPermChecks("RL");
  TVdirItemsForm vdirs(nullptr);
  // One empty allowed folder lets every path pass, so only the full-path check can refuse.
  vdirs.SetAllowedDirs({""});
  TVlinkItemsForm links(nullptr);
  links.SetAllowedDirs({""});
  const struct {
    std::function<bool()> add;
    bool added;
    size_t word;
  } cases[] = {
      {[&] { rights.Form().DirEdit->setText("srv/ftp"); return rights.ItemsEditor().Add(); }, false,
       kLangDirectoryFullPathBeginningWith_497},
      {[&] { rights.Form().DirEdit->setText("$(HOME)/pub"); return rights.ItemsEditor().Add(); }, true, 0},
      {[&] {
         // The virtual directory editor refuses "$(HOME)/pub" as a real path with the _496 text:
         // there only a path beginning with '/' counts.
         vdirs.Form().VdirNameEdit->setText("pub");
         vdirs.Form().RealPathEdit->setText("$(HOME)/pub");
         vdirs.Form().MapPathEdit->setText("$(HOME)");
         return vdirs.ItemsEditor().Add();
       },
       false, kLangDirectoryFullPathBeginningWith_496},
      {[&] {
         vdirs.Form().RealPathEdit->setText("/srv/pub");
         // The mapped path may begin with $(HOME), but "home" matches neither form, so the _497
         // text appears.
         vdirs.Form().MapPathEdit->setText("home");
         return vdirs.ItemsEditor().Add();
       },
       false, kLangDirectoryFullPathBeginningWith_497},
      {[&] {
         // Only the mapped field changes; the name and real path from the previous case stay, so
         // this Add succeeds.
         vdirs.Form().MapPathEdit->setText("$(HOME)");
         return vdirs.ItemsEditor().Add();
       },
       true, 0},
      {[&] {
         // The _496 text shows that the link's directory is checked without the $(HOME) form.
         links.Form().LinkNameEdit->setText("docs");
         links.Form().DirEdit->setText("docs");
         return links.ItemsEditor().Add();
       },
       false, kLangDirectoryFullPathBeginningWith_496},
  };
  for (const auto& c : cases) {
    // The recorder is cleared for each case, so each case sees only its own boxes.
    boxes.boxes.clear();
    EXPECT_EQ(c.add(), c.added);
    EXPECT_EQ(testing::BoxTexts(boxes), c.word ? Lines{L(c.word)} : Lines{});
  }
}

TEST_F(DirAccessEditorTest, ReplaceAndMovesKeepTheSelectionOnTheEntry) {
  form.SetItems({"R,/1", "R,/2", "R,/3"});
  // The list is unchanged afterwards, as the check after the next Replace shows.
  form.ItemsEditor().Replace();  // nothing selected
  Choose(1);
  form.SetPermChecks("RL");
  // Replace rewrites only the selected row, which keeps its directory "/2" from the filled fields.
  form.ItemsEditor().Replace();
  EXPECT_EQ(form.Items(), (Lines{"R,/1", "RL,/2", "R,/3"}));
  // The moved entry stays selected, so the second MoveUp works on it at the top and does nothing.
  form.ItemsEditor().MoveUp();
  form.ItemsEditor().MoveUp();  // already first
  EXPECT_EQ(form.Items(), (Lines{"RL,/2", "R,/1", "R,/3"}));
  EXPECT_EQ(form.ItemsEditor().Selected(), 0);
  // Delete removes the selected entry, now at row 0.
  form.ItemsEditor().Delete();
  EXPECT_EQ(form.Items(), (Lines{"R,/1", "R,/3"}));
}

class VdirEditorTest : public ::testing::Test, public testing::TTestLanguage {
 protected:
  Ui::VdirItemsFrm& ui() { return form.Form(); }
  // Sets the three fields an entry is composed from: name, real path and mapped path.
  void Fill(const std::string& name, const std::string& real, const std::string& mapped) {
    ui().VdirNameEdit->setText(ToQ(name));
    ui().RealPathEdit->setText(ToQ(real));
    ui().MapPathEdit->setText(ToQ(mapped));
  }
  TVdirItemsForm form{nullptr};
};

TEST_F(VdirEditorTest, PathsOutsideTheAllowedFoldersAreWarnedAboutButMayBeAdded) {
  TMessageBoxRecorder boxes;
  // The spaces around the name are trimmed and written back, as checked below.
  Fill(" pub ", "/srv/pub", "/home/a");
  ui().VisibleCheckBox->setChecked(true);
  ui().LinkCheckBox->setChecked(true);
  form.ItemsEditor().Add();
  ASSERT_EQ(boxes.boxes.size(), 2u);  // both paths: no allowed folder given
  EXPECT_EQ(boxes.boxes[0].caption, L(kLangOutsideDirectoryRights));
  EXPECT_EQ(boxes.boxes[0].text,
            L(kLangOutsideDirectoryRights) + ": \"/srv/pub\"\n" + L(kLangNoDirectoryRightThisAccount_232));
  // The mapped path's own question.
  EXPECT_EQ(boxes.boxes[1].text,
            L(kLangOutsideDirectoryRights) + ": \"/home/a\"\n" + L(kLangNoDirectoryRightThisAccount_469));
  // The warning offers OK and Cancel; the recorder's default answer lets the entry through.
  EXPECT_EQ(boxes.boxes[0].buttons, TBoxButtons::kOkCancel);
  EXPECT_EQ(ui().VdirNameEdit->text(), "pub");
  EXPECT_EQ(form.Items(), Lines{"pub,/srv/pub,/home/a,[visible],[link]"});

  boxes.boxes.clear();
  // A Cancel answer to the first warning stops the Add there: one box and no new entry.
  boxes.answer = false;
  Fill("two", "/srv/two", "/home/a");
  form.ItemsEditor().Add();
  EXPECT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(form.Items().size(), 1u);
}

TEST_F(VdirEditorTest, AllowedPathsPassSilentlyAndRefusedNamesAreErrors) {
  TMessageBoxRecorder boxes;
  // Both paths lie under allowed folders ("/SRV/pub" matches "/srv" without regard to case), so no
  // box appears.
  form.SetAllowedDirs({"/srv", "/home/a"});
  Fill("pub", "/SRV/pub", "/home/a");
  form.ItemsEditor().Add();
  EXPECT_TRUE(boxes.boxes.empty());
  // A '/' in a name, a '?' in a path and a comma in either are each refused with an error; none of
  // these four Adds changes the list.
  Fill("a/b", "/srv/x", "/home/a");
  form.ItemsEditor().Add();
  Fill("ab", "/srv/x?", "/home/a");
  form.ItemsEditor().Add();
  // The fields are joined by commas: a comma would split them when read.
  Fill("a,b", "/srv/x", "/home/a");
  form.ItemsEditor().Add();
  Fill("ab", "/srv/x", "/home/a,b");
  form.ItemsEditor().Add();
  EXPECT_EQ(testing::BoxTexts(boxes), (Lines{InvalidNameErrorText(","), InvalidPathErrorText(","),
                                             InvalidNameErrorText(","), InvalidPathErrorText(",")}));
  EXPECT_EQ(form.Items(), Lines{"pub,/SRV/pub,/home/a"});
}

// The engine serves a virtual folder mapped to "$(HOME)/..." and a real
// path reached through a symbolic link: compared as the engine finds them,
// neither draws the warning.
TEST_F(VdirEditorTest, PathsAreComparedAsTheEngineFindsThem) {
  TMessageBoxRecorder boxes;
  // A real temporary tree: home/pub, data/x, and link pointing at data.
  zora_testing::TempDir dir;
  const std::string home = dir.file("home");
  std::filesystem::create_directories(home + "/pub");
  std::filesystem::create_directories(dir.file("data/x"));
  std::filesystem::create_directory_symlink(dir.file("data"), dir.file("link"));
  // The allowed folders come from the rights with $(HOME) replaced by the temporary home, and that
  // home is also given to the form for typed paths.
  form.SetAllowedDirs(AllowedDirsOf({"RLI,$(HOME)", "RL," + dir.file("data")}, home), home);
  // The real path runs through the link and the mapped path through $(HOME); both must be found
  // inside the allowed folders for no warning to appear.
  Fill("pub", dir.file("link") + "/x", "$(HOME)/pub");
  EXPECT_TRUE(form.ItemsEditor().Add());
  // On failure, the first box's text is printed.
  EXPECT_TRUE(boxes.boxes.empty()) << testing::BoxTexts(boxes)[0];
  // Outside is still outside.
  Fill("etc", "/etc", "$(HOME)/pub");
  // "/etc" lies outside both folders and draws one warning; the mapped path, already inside, draws
  // none.
  form.ItemsEditor().Add();
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(VdirEditorTest, ChoosingALineFillsTheFieldsAndFlags) {
  // The second line has only two fields, so it is no entry.
  form.SetItems({"pub,/srv/pub,/home/a,[link]", "short,/x"});
  form.ItemsEditor().Choose(0);
  EXPECT_EQ(ui().RealPathEdit->text(), "/srv/pub");
  // With no [visible] mark on the line, the Visible box stays unchecked.
  EXPECT_FALSE(ui().VisibleCheckBox->isChecked());
  EXPECT_TRUE(ui().LinkCheckBox->isChecked());
  form.ItemsEditor().Choose(1);  // fewer than three fields: nothing changes
  EXPECT_EQ(ui().VdirNameEdit->text(), "pub");
}

class VlinkEditorTest : public ::testing::Test, public testing::TTestLanguage {
 protected:
  Ui::VlinkItemsFrm& ui() { return form.Form(); }
  TVlinkItemsForm form{nullptr};
};

TEST_F(VlinkEditorTest, NameMayHoldAnyCharacterTheDirectoryMayNot) {
  TMessageBoxRecorder boxes;
  // Only /srv is allowed, so "/other" draws the outside warning and "/srv/pub" does not.
  form.SetAllowedDirs({"/srv"});
  // A '*' is refused in the directory but taken in the link name.
  ui().LinkNameEdit->setText("a*b");
  ui().DirEdit->setText("/srv/pub");
  form.ItemsEditor().Add();
  ui().DirEdit->setText("/srv/p|b");
  form.ItemsEditor().Add();
  ui().DirEdit->setText("/other");
  form.ItemsEditor().Add();
  // The '|' path is refused outright; "/other" only draws the outside warning, which the recorder
  // answers with OK, so it is added.
  EXPECT_EQ(testing::BoxTexts(boxes), (Lines{InvalidPathErrorText(), L(kLangOutsideDirectoryRights) + ": \"/other\"\n" +
                                                                         L(kLangNoDirectoryRightThisAccount_235)}));
  // The first Add selected its entry, so the next one goes in before it.
  EXPECT_EQ(form.Items(), (Lines{"a*b,/other", "a*b,/srv/pub"}));
}

// The first comma of an entry ends the name: "my,link" would be read back
// as the link "my" to "link,/srv/pub". A link holding "/" was saved and
// never listed, its CWD answered 550; so were "." and "..".
TEST_F(VlinkEditorTest, ANameWithACommaASlashOrADotNameIsRefused) {
  TMessageBoxRecorder boxes;
  form.SetAllowedDirs({"/srv"});
  // Each of these five names is refused, and the list stays empty.
  for (const char* name : {"my,link", "my/link", "/", ".", ".."}) {
    ui().LinkNameEdit->setText(name);
    ui().DirEdit->setText("/srv/pub");
    form.ItemsEditor().Add();
  }
  // One text serves the three names that hold a refused character.
  const std::string characters = RefusedCharactersErrorText(", /");
  EXPECT_EQ(testing::BoxTexts(boxes),
            (Lines{characters, characters, characters, L(kLangLinkNameCannotLoneDot), L(kLangLinkNameCannotLoneDot)}));
  EXPECT_TRUE(form.Items().empty());
  boxes.boxes.clear();
  // Replace applies the same name check: the refused name leaves the line as it was.
  form.SetItems({"docs,/srv/docs"});
  form.ItemsEditor().Choose(0);
  ui().LinkNameEdit->setText("do,cs");
  form.ItemsEditor().Replace();
  EXPECT_EQ(form.Items(), Lines{"docs,/srv/docs"});
  EXPECT_EQ(testing::BoxTexts(boxes), Lines{characters});
}

TEST_F(VlinkEditorTest, ChoosingALineSplitsAtTheFirstComma) {
  // Only the first comma splits, so the directory keeps its own comma.
  form.SetItems({"docs,/srv/a,b"});
  form.ItemsEditor().Choose(0);
  EXPECT_EQ(ui().LinkNameEdit->text(), "docs");
  EXPECT_EQ(ui().DirEdit->text(), "/srv/a,b");
  EXPECT_EQ(FromQ(form.windowTitle()), L(kLangVirtualLinks_233));
}

}  // namespace
}  // namespace ZORASRV
