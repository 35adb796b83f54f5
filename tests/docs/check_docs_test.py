"""The docs path checker on a small tree: what it finds missing, and what it leaves alone."""
import contextlib
import io
import pathlib
import tempfile
import unittest

import check_docs

TREE = ["core/datapath/transmit_build.h", "core/datapath/transmit_build.cpp", "sim/air/medium.h",
        "USBDriver/send_timer.cpp", "platform/win32/windows.h", "pictures/a.png", "scripts/test.sh",
        "README.md"]


class CheckDocsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.dir.name)
        for name in TREE:
            (self.root / name).parent.mkdir(parents=True, exist_ok=True)
            (self.root / name).write_text("")
        (self.root / "docs").mkdir()

    def tearDown(self):
        self.dir.cleanup()

    def run_on(self, text):
        doc = self.root / "docs" / "x.md"
        doc.write_text(text)
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            status = check_docs.main(["check_docs.py", str(self.root), str(doc)])
        return status, err.getvalue()

    def test_names_that_exist_pass(self):
        for text in [
            "`core/datapath/transmit_build` is a stem for its .h and .cpp.",
            "`core/datapath/`, `core/datapath/transmit_build.cpp`",
            "`sim/air/medium.*` stands for the stem's files.",
            "The driver `USBDriver/` holds:\n\n| `send_timer.cpp` | the send timer |",
            "`platform/win32` gives `windows.h` (and `<windows.h>` on Windows).",
            "`bash scripts/../README.md`, ![p](../pictures/a.png)",
            "Outputs and placeholders: `build/windows/bin/`, `fuzz/fuzz_<name>.cpp`, `.reg`,"
            " `airgate.dll`, `ParseImage/primary`, `https://example.org/x.h`.",
            "```\n`core/made_up.h` in a fenced block\n```",
        ]:
            with self.subTest(text=text):
                self.assertEqual(self.run_on(text), (0, ""))

    def test_each_missing_path_is_named_with_doc_and_line(self):
        status, err = self.run_on(
            "Intro.\n\nSee `core/datapath/made_up.cpp`\nand `bash scripts/nowhere.sh`.\n\n"
            "| `timers.cpp` | a bare name no folder of the doc holds |\n"
            "![gone](../pictures/gone.png) and a stem `sim/air/radio.*`, a folder `core/nope/`\n")
        self.assertEqual(status, 1)
        self.assertEqual(err.splitlines(), [
            "docs/x.md:3: `core/datapath/made_up.cpp` does not exist",
            "docs/x.md:4: `scripts/nowhere.sh` does not exist",
            "docs/x.md:6: `timers.cpp` does not exist",
            "docs/x.md:7: `../pictures/gone.png` does not exist",
            "docs/x.md:7: `sim/air/radio.*` does not exist",
            "docs/x.md:7: `core/nope/` does not exist",
        ])

    def test_a_folder_named_in_one_doc_does_not_serve_another(self):
        self.run_on("`USBDriver/`")
        status, err = self.run_on("`send_timer.cpp`")
        self.assertEqual(status, 1)
        self.assertIn("`send_timer.cpp`", err)


if __name__ == "__main__":
    unittest.main()
