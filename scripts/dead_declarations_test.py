"""scripts/dead-declarations on a small tree of its own: what it reports,
and what it must not."""

import subprocess
import sys
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent / "dead-declarations"

HEADER = """\
#pragma once
// Planted() and kPlantedLimit in a comment are no use.
class CWidget : public QWidget {
  Q_OBJECT

 public:
  explicit CWidget(QWidget* parent);
  ~CWidget() override;
  static constexpr int kUsedLimit = 3;
  static constexpr int kPlantedLimit = 4;
  enum class Mode { kOn, kPlantedMode };
  enum Column { kFirstColumn, kUnnamedColumn, kColumns };
  void Used();
  void Planted();
  bool operator==(const CWidget& other) const;
  virtual void Hook();
  void paintEvent(QPaintEvent* event)
      override;

 private slots:
  void on_OkButton_clicked();
};

class CHooked : public CWidget {
 public:
  void Hook() override;
};
"""

SOURCE = """\
#include "engine/widget/widget.h"

CWidget::CWidget(QWidget* parent) : QWidget(parent) {}
CWidget::~CWidget() = default;
void CWidget::Used() {}
void CWidget::Planted() {}
void CWidget::Hook() {}
void CHooked::Hook() {}
void CWidget::paintEvent(QPaintEvent*) {}
void CWidget::on_OkButton_clicked() {}

int Run(CWidget& widget) {
  const char* text = "http://example.org"; widget.Used();  // a "//" in a text starts no comment
  return CWidget::kUsedLimit + static_cast<int>(CWidget::Mode::kOn) + CWidget::kColumns + (text != nullptr);
}
"""


def run(root):
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True, timeout=60)


def test_reports_what_nothing_uses_and_passes_once_it_is_gone(tmp_path):
    folder = tmp_path / "engine" / "widget"
    folder.mkdir(parents=True)
    (folder / "widget.h").write_text(HEADER)
    (folder / "widget.cpp").write_text(SOURCE)
    found = run(tmp_path)
    assert found.returncode == 1, found.stderr
    # A virtual overridden in the tree but never called is dead; Qt's
    # paintEvent, the constructor, the operator and a plain enum's numbers
    # are not.
    assert found.stdout.splitlines() == [
        "engine/widget/widget.h:10: kPlantedLimit",
        "engine/widget/widget.h:11: kPlantedMode",
        "engine/widget/widget.h:14: Planted",
        "engine/widget/widget.h:16: Hook",
    ]

    header = HEADER.replace("  void Planted();\n", "").replace(", kPlantedMode", "")
    header = header.replace("  static constexpr int kPlantedLimit = 4;\n", "")
    (folder / "widget.h").write_text(header)
    (folder / "widget.cpp").write_text(SOURCE.replace("void CWidget::Planted() {}\n", "")
                                       .replace("widget.Used();", "widget.Used(); widget.Hook();"))
    clean = run(tmp_path)
    assert (clean.returncode, clean.stdout) == (0, "")


def test_a_test_is_no_use_but_a_hook_named_for_testing_is(tmp_path):
    folder = tmp_path / "engine" / "gadget"
    folder.mkdir(parents=True)
    (folder / "gadget.h").write_text(
        "#pragma once\n"
        "class CGadget {\n"
        " public:\n"
        "  void Run();\n"
        "  int Peek() const;\n"
        "  void ResetForTesting();\n"
        "  void SpareForTesting();\n"
        "};\n")
    (folder / "gadget.cpp").write_text(
        '#include "engine/gadget/gadget.h"\n'
        "void CGadget::Run() {}\n"
        "int CGadget::Peek() const { return 0; }\n"
        "void CGadget::ResetForTesting() {}\n"
        "void CGadget::SpareForTesting() {}\n"
        "void Start(CGadget& gadget) { gadget.Run(); }\n")
    # A test helper's own declarations are not the program's.
    (folder / "gadget_testing.h").write_text("#pragma once\nint Planted(CGadget& gadget);\n")
    (folder / "gadget_test.cpp").write_text(
        '#include "engine/gadget/gadget_testing.h"\n'
        "int Planted(CGadget& gadget) { gadget.ResetForTesting(); return gadget.Peek(); }\n")
    (tmp_path / "tests").mkdir()
    (tmp_path / "tests" / "driver.cpp").write_text("int Drive(CGadget& gadget) { return gadget.Peek(); }\n")
    found = run(tmp_path)
    assert found.returncode == 1, found.stderr
    assert found.stdout.splitlines() == [
        "engine/gadget/gadget.h:5: Peek",
        "engine/gadget/gadget.h:7: SpareForTesting",
    ]


def test_a_member_that_only_hands_its_arguments_to_a_free_function_of_its_name(tmp_path):
    folder = tmp_path / "engine" / "port"
    folder.mkdir(parents=True)
    (folder / "port.h").write_text(
        "#pragma once\n"
        "namespace net {\n"
        "bool Parse(const std::string& text, int& port);\n"
        "std::string Format(int port);\n"
        "std::string Label(int port);\n"
        "}\n"
        "class CPort {\n"
        " public:\n"
        "  static bool Parse(const std::string& text, int& port);\n"
        "  std::string Format() const;\n"
        "  static std::string Label(int port, int width);\n"
        "  void Run(const std::string& text);\n"
        " private:\n"
        "  int port_ = 0;\n"
        "};\n")
    (folder / "port.cpp").write_text(
        '#include "engine/port/port.h"\n'
        "bool net::Parse(const std::string& text, int& port) { return !text.empty() && port > 0; }\n"
        "std::string net::Format(int port) { return std::to_string(port); }\n"
        "std::string net::Label(int port) { return Format(port); }\n"
        "bool CPort::Parse(const std::string& text,\n"
        "                  int& port) {\n"
        "  return net::Parse(text, port);\n"
        "}\n"
        "// Its own state and a changed argument list are more than a second name.\n"
        "std::string CPort::Format() const { return net::Format(port_); }\n"
        "std::string CPort::Label(int port, int width) { return net::Label(port + width); }\n"
        "void CPort::Run(const std::string& text) { Parse(text, port_); Format(); Label(1, 2); }\n"
        "void Start(CPort& port) { port.Run(\"21\"); }\n")
    found = run(tmp_path)
    assert found.returncode == 1, found.stderr
    # Reported although Run calls it: its callers are the free function's.
    assert found.stdout.splitlines() == ["engine/port/port.cpp:5: CPort::Parse"]
