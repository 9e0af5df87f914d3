"""scripts/shown-literals on a small tree of its own: what it reports,
and what it must not."""

import subprocess
import sys
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent / "shown-literals"

SOURCE = r'''
#include "admin/main/window.h"  // "An include is no text"

// ShowMessageBox(kError, "A comment is no text", kOk);
/* status->setText("Nor is a block comment"); */
void TWindow::Gone() {
  status->setText(QStringLiteral("The engine is gone"));
  ShowMessageBox(kError, LangStr[kLangEngineGone].text, kOk);
  box->setText(R"(A raw text, shown)");
  hint->setText("Saved" " at " + when);
  LogException(Exception("settings file " + path + " not found"));
  if (broken) throw Exception("load config");
  std::fprintf(stderr, "zoraserver: the settings could not be saved\n");
  const char* tag = "E_GT_USS:  ";
  const char letter = '"';
  element = ReadText("logfile", "server.log");
  text += "<user name=\"" + name + "\">";
}
'''


def run(root):
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True, timeout=60)


def test_a_text_shown_from_the_code_is_reported_and_nothing_else(tmp_path):
    (tmp_path / "admin/main").mkdir(parents=True)
    (tmp_path / "admin/main/window.cpp").write_text(SOURCE)
    # A test's texts are its own.
    (tmp_path / "admin/main/window_test.cpp").write_text('EXPECT_EQ(shown, "The engine is gone");\n')
    done = run(tmp_path)
    assert done.returncode == 1, done
    assert done.stdout.splitlines() == [
        'admin/main/window.cpp:7: "The engine is gone"',
        'admin/main/window.cpp:9: "A raw text, shown"',
        'admin/main/window.cpp:10: " at "',
    ], done.stdout


def test_a_tree_whose_texts_all_come_from_the_language_file_passes(tmp_path):
    (tmp_path / "admin/main").mkdir(parents=True)
    (tmp_path / "admin/main/window.cpp").write_text('void F() { box->setText(Lang(kLangEngineGone)); }\n')
    done = run(tmp_path)
    assert done.returncode == 0 and done.stdout == "", done
