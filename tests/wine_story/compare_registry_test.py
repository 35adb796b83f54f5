"""The registry comparison on small exports: Wine's form (UTF-16, version 5 header, continued hex
lines) against ours (REGEDIT4), what it counts as a difference and what it lets pass."""
import contextlib
import io
import pathlib
import tempfile
import unittest

import compare_registry

ADAPTER = (r"[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Class"
           r"\{4d36e972-e325-11ce-bfc1-08002be10318}\0001]")
PROFILE = r"[HKEY_LOCAL_MACHINE\Software\Tessavo\Profiles\Default]"
RUN = r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run]"


def linux(ssid="velor-wep", keys="mAAAA", extra=""):
    return "\n".join(["REGEDIT4", "", ADAPTER, f'"SSID"="{ssid}"', f'"DefaultKeys"="{keys}"',
                      '"ProfileID"="Software\\\\\\\\Tessavo\\\\Profiles  XY"', extra, "",
                      PROFILE, '"SSID"="velor-wep"', "", RUN,
                      '"AIRTRAY.EXE"="AIRTRAY.EXE START"', ""])


def wine(ssid="velor-wep", keys="mBBBB", profile=True, blob=""):
    lines = ["Windows Registry Editor Version 5.00", "", ADAPTER, f'"SSID"="{ssid}"',
             f'"DefaultKeys"="{keys}"', '"ProfileID"="Software\\\\\\\\Tessavo\\\\Profiles  XY"']
    if blob:
        lines.append(blob)
    lines.append("")
    if profile:
        lines += [PROFILE, '"SSID"="velor-wep"', ""]
    lines += [RUN, '"AIRTRAY.EXE"="AIRTRAY.EXE START"', '"winemenubuilder"="x"', ""]
    return "\ufeff" + "\r\n".join(lines)


class CompareRegistryTest(unittest.TestCase):
    def compare(self, ours, theirs):
        with tempfile.TemporaryDirectory() as folder:
            a = pathlib.Path(folder) / "linux.reg"
            b = pathlib.Path(folder) / "wine.reg"
            a.write_text(ours, encoding="latin-1")
            b.write_bytes(theirs.encode("utf-16-le"))
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                try:
                    compare_registry.main([str(a), str(b)])
                    code = 0
                except SystemExit as end:
                    code = end.code
            return code, out.getvalue()

    def test_the_same_settings_compare_equal_whatever_the_filler(self):
        code, out = self.compare(linux(), wine())
        self.assertEqual(code, 0, out)
        self.assertIn("3 keys, 5 values compared, 0 differ", out)

    def test_differences_are_named(self):
        cases = [
            (linux(ssid="velor-lab"), wine(), "value SSID is"),
            (linux(keys="lAAAA"), wine(), "value DefaultKeys is"),
            (linux(keys="mAAAAA"), wine(), "value DefaultKeys is"),
            (linux(), wine(profile=False), "only on Linux"),
            (linux(extra='"WepReq"="2"'), wine(), "value WepReq only on Linux"),
            (linux(extra='"Blob"=hex:01,02,03'), wine(blob='"Blob"=hex:01,\\\n  02,04'),
             "value Blob is"),
            # The same bytes as another type (an expandable text against binary).
            (linux(extra='"Path"=hex(2):41,00'), wine(blob='"Path"=hex:41,00'), "value Path is"),
        ]
        for ours, theirs, named in cases:
            code, out = self.compare(ours, theirs)
            self.assertEqual(code, 1, out)
            self.assertIn(named, out)

    def test_continued_hex_lines_join(self):
        code, out = self.compare(linux(extra='"Blob"=hex:01,02,03'),
                                 wine(blob='"Blob"=hex:01,\\\n  02,03'))
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
