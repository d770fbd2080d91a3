#!/usr/bin/env python3
"""Checks the rules Pelinor's sources keep, and lists each offence as
FILE:LINE: RULE. Exits 1 when there is one.

- Layers: model < remote < state < ui < app, one folder of src/ each. A
  layer includes only itself and the layers below it.
- src/remote and src/state show the layers above only their top-level
  headers ("remote/X.h", "state/X.h"); the folders inside them are their
  own.
- Only src/ui and src/app see QtWidgets: no widget header is included
  below them, and no other target links Qt6::Widgets.
- A source file (.cpp, .h) under src/ has at most MAX_LINES lines.

Usage: check_rules.py [ROOT]   (ROOT: the checkout, by default this one)
       check_rules.py --selftest
"""
import pathlib
import re
import subprocess
import sys
import tempfile

MAX_LINES = 400
LAYERS = ["model", "remote", "state", "ui", "app"]
FACED = {"remote", "state"}  # layers whose inner folders are theirs alone
WIDGET_LAYERS = {"ui", "app"}
SOURCES = (".cpp", ".h")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
LINK = re.compile(r"target_link_libraries\s*\(\s*([\w-]+)([^)]*)\)", re.S)


def widget_headers():
    """The headers only QtWidgets has (QtGui and QtCore keep copies of a few
    of its old names, as qaction.h, which are no widgets)."""
    try:
        out = subprocess.run(["qtpaths6", "--query", "QT_INSTALL_HEADERS"],
                             capture_output=True, text=True, check=True)
        qt = pathlib.Path(out.stdout.strip())
    except (OSError, subprocess.CalledProcessError):
        qt = next(pathlib.Path("/usr/include").glob("*/qt6"), pathlib.Path("/usr/include/qt6"))
    widgets = {p.name for p in (qt / "QtWidgets").iterdir()} if (qt / "QtWidgets").is_dir() else set()
    if not widgets:
        sys.exit(f"check_rules: no QtWidgets headers under {qt}")
    others = {p.name for d in ("QtGui", "QtCore") if (qt / d).is_dir() for p in (qt / d).iterdir()}
    return widgets - others


def include_offence(layer, bracket, name, widgets):
    parts = name.split("/")
    if bracket == "<":
        if layer not in WIDGET_LAYERS and (parts[0] == "QtWidgets" or name in widgets):
            return f"QtWidgets ({name}) outside src/ui and src/app"
        return None
    if parts[0] not in LAYERS:
        return None
    if LAYERS.index(parts[0]) > LAYERS.index(layer):
        return f"src/{layer} includes the higher layer src/{parts[0]} ({name})"
    if parts[0] != layer and parts[0] in FACED and len(parts) > 2:
        return f"includes {name}, inside src/{parts[0]}: use its top-level headers"
    return None


def check(root, widgets):
    src = root / "src"
    offences = []
    for path in sorted(src.rglob("*")):
        rel = path.relative_to(root)
        layer = path.relative_to(src).parts[0]
        if path.suffix in SOURCES and layer in LAYERS:
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            if len(lines) > MAX_LINES:
                offences.append(f"{rel}:{MAX_LINES + 1}: {len(lines)} lines, over the {MAX_LINES} a source file may have")
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                rule = match and include_offence(layer, match[1], match[2], widgets)
                if rule:
                    offences.append(f"{rel}:{number}: {rule}")
        elif path.name == "CMakeLists.txt":
            text = path.read_text(encoding="utf-8")
            for match in LINK.finditer(text):
                if "Qt6::Widgets" in match[2] and match[1] not in ("pelinor_ui", "pelinor_app"):
                    number = text.count("\n", 0, match.start()) + 1
                    offences.append(f"{rel}:{number}: {match[1]} links Qt6::Widgets, kept to src/ui and src/app")
    return offences


def selftest():
    files = {
        "src/model/Big.cpp": "\n" * (MAX_LINES + 1),
        "src/model/Fits.cpp": "\n" * MAX_LINES,
        "src/remote/Up.h": '#include "state/Store.h"\n',
        "src/remote/ssh/Own.cpp": '#include "remote/sftp/Codec.h"\n',
        "src/state/Store.h": '#include "remote/SFTPSession.h"\n#include "remote/ssh/KnownHosts.h"\n',
        "src/state/Gui.cpp": "#include <QWidget>\n#include <QAction>\n#include <QtWidgets/QLabel>\n",
        "src/ui/Pane.cpp": '#include <QWidget>\n#include "state/Store.h"\n#include "state/sites/Sites.h"\n',
        "src/app/main.cpp": '#include "remote/AllocatorTuning.h"\n#include "ui/window/AppWindow.h"\n',
        "src/CMakeLists.txt": "target_link_libraries(pelinor_ui PUBLIC Qt6::Widgets)\n"
                              "target_link_libraries(pelinor_state\n    PUBLIC Qt6::Widgets)\n",
    }
    expected = [
        "src/CMakeLists.txt:2: pelinor_state links Qt6::Widgets, kept to src/ui and src/app",
        f"src/model/Big.cpp:{MAX_LINES + 1}: {MAX_LINES + 1} lines, over the {MAX_LINES} a source file may have",
        "src/remote/Up.h:1: src/remote includes the higher layer src/state (state/Store.h)",
        "src/state/Gui.cpp:1: QtWidgets (QWidget) outside src/ui and src/app",
        "src/state/Gui.cpp:3: QtWidgets (QtWidgets/QLabel) outside src/ui and src/app",
        "src/state/Store.h:2: includes remote/ssh/KnownHosts.h, inside src/remote: use its top-level headers",
        "src/ui/Pane.cpp:3: includes state/sites/Sites.h, inside src/state: use its top-level headers",
    ]
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        got = check(root, {"QWidget", "QLabel"})
    if got != expected:
        print("check_rules selftest failed; got:", *got, sep="\n  ")
        return 1
    print("check_rules selftest passed")
    return 0


def main(argv):
    if argv[1:] == ["--selftest"]:
        return selftest()
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    offences = check(root, widget_headers())
    print(*offences, sep="\n")
    print(f"{len(offences)} offences against the rules" if offences else "the sources keep the rules")
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
