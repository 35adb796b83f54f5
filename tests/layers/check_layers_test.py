"""The layering checker on single files and on a small tree: which includes cross a layer."""
import contextlib
import io
import pathlib
import subprocess
import sys
import tempfile
import unittest

import check_layers


def headers(relative, text):
    return [header for _, header, _ in check_layers.breaches(relative, text)]


class BreachesTest(unittest.TestCase):
    def test_includes_each_folder_may_see(self):
        for relative, header in [
            ("core/datapath/receive.cpp", '"core/crypto/wep.h"'),
            ("core/datapath/receive.cpp", '"platform/ndis/ndis.h"'),
            ("PCIDriver/interrupt.cpp", '"core/adapter_context.h"'),
            ("USBDriver/transport.cpp", '"platform/usb/usb.h"'),
            ("MacIoctl/device.cpp", '"platform/win32/windows.h"'),
            ("NetCfg/wep_page.cpp", '"core/keytext/key_text.h"'),
            ("NetCfg/applet.cpp", '"MacIoctl/airgate.h"'),
            ("NetStat/tray.cpp", '"NetCfg/registry_helpers.h"'),
            ("NetStat/tray.cpp", "<string_view>"),
            ("sim/adapter/chip/chip.cpp", '"platform/machine/bus.h"'),
            ("platform/ndis/host.cpp", '"platform/machine/machine.h"'),
            # Folders without a rule see everything.
            ("tests/host/host_test.cpp", '"sim/adapter/adapter.h"'),
            ("lab/lab_session.cpp", "<toml++/toml.hpp>"),
        ]:
            with self.subTest(relative=relative, header=header):
                self.assertEqual(headers(relative, f"#include {header}\n"), [])

    def test_includes_across_a_layer(self):
        for relative, header in [
            # A framework host, the virtual machine or a model in product code.
            ("core/datapath/receive.cpp", "platform/ndis/host.h"),
            ("PCIDriver/interrupt.cpp", "platform/machine/scheduler.h"),
            ("USBDriver/transport.cpp", "platform/usb/usb_stack.h"),
            ("USBDriver/transport.cpp", "sim/adapter/usb_adapter.h"),
            ("MacIoctl/device.cpp", "platform/win32/system.h"),
            ("NetCfg/applet.cpp", "platform/mfc/person.h"),
            # Another product's insides, or one product's front in the wrong one.
            ("core/datapath/receive.cpp", "PCIDriver/airpci.h"),
            ("PCIDriver/interrupt.cpp", "USBDriver/airusb.h"),
            ("PCIDriver/interrupt.cpp", "platform/usb/usb.h"),
            ("MacIoctl/device.cpp", "NetCfg/registry_helpers.h"),
            ("NetCfg/applet.cpp", "MacIoctl/name_list.h"),
            ("NetCfg/applet.cpp", "core/crypto/md5.h"),
            ("NetCfg/applet.cpp", "NetStat/tray.h"),
            ("NetStat/tray.cpp", "core/keytext/key_text.h"),
            # The platform and the models know no product; the platform knows no model.
            ("platform/ndis/host.cpp", "core/adapter_context.h"),
            ("platform/usb/usb_port.cpp", "sim/adapter/usb_adapter.h"),
            ("sim/adapter/chip/chip.cpp", "core/chip_codes.h"),
            ("sim/air/medium.cpp", "lab/lab_session.h"),
            # A path from the including file's own folder escapes the rules.
            ("core/datapath/receive.cpp", "receive.h"),
        ]:
            with self.subTest(relative=relative, header=header):
                self.assertEqual(headers(relative, f'#include "{header}"\n'), [header])

    def test_angle_brackets_in_product_code_are_the_standard_library_only(self):
        text = "#include <cstring>\n#include <span>\n  #  include <windows.h>\n#include <ndis.h>\n"
        self.assertEqual(headers("core/datapath/receive.cpp", text), ["windows.h", "ndis.h"])
        # Models may use well-kept libraries.
        self.assertEqual(headers("sim/air/wpa_keys.cpp", "#include <nettle/sha1.h>\n"), [])
        # A product's Windows-only entry files include Windows' own headers, and only those.
        windows = "#include <windows.h>\n#include <commctrl.h>\n#include <ndis.h>\n"
        self.assertEqual(headers("NetStat/win32/airtray_main.cpp", windows), ["ndis.h"])
        self.assertEqual(headers("NetStat/tray_window.cpp", windows),
                         ["windows.h", "commctrl.h", "ndis.h"])

    def test_lines_are_numbered_and_the_rule_named(self):
        text = '// #include "sim/x.h" in a comment\n#include "core/a.h"\n#include "sim/x.h"\n'
        [(line, header, why)] = check_layers.breaches("core/a.cpp", text)
        self.assertEqual((line, header), (3, "sim/x.h"))
        self.assertIn("core/", why)


class MainTest(unittest.TestCase):
    def test_each_breach_is_printed_with_file_and_line(self):
        with tempfile.TemporaryDirectory() as name:
            root = pathlib.Path(name)
            files = {"core/a.cpp": '#include "core/a.h"\n#include "platform/ndis/host.h"\n',
                     "core/a.h": "#pragma once\n", "core/notes.txt": '#include "sim/x.h"\n',
                     "tests/a_test.cpp": '#include "platform/ndis/host.h"\n'}
            for relative, text in files.items():
                (root / relative).parent.mkdir(parents=True, exist_ok=True)
                (root / relative).write_text(text)
            (root / "PCIDriver").mkdir()
            (root / "PCIDriver/b.h").write_text('#include "USBDriver/airusb.h"\n')
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                status = check_layers.main(["check_layers.py", str(root)])
            self.assertEqual(status, 1)
            self.assertIn("core/a.cpp:2: `platform/ndis/host.h`", out.getvalue())
            self.assertIn("PCIDriver/b.h:1: `USBDriver/airusb.h`", out.getvalue())
            self.assertIn("2 include(s) cross", out.getvalue())
            self.assertNotIn("notes.txt", out.getvalue())
            self.assertNotIn("a_test.cpp", out.getvalue())
            # As the test command runs it.
            run = subprocess.run([sys.executable, check_layers.__file__, str(root)],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1, run.stdout)

            (root / "PCIDriver/b.h").unlink()

            (root / "core/a.cpp").write_text('#include "core/a.h"\n')
            with contextlib.redirect_stdout(io.StringIO()):
                self.assertEqual(check_layers.main(["check_layers.py", str(root)]), 0)

    def test_the_repository_itself_by_default(self):
        with contextlib.redirect_stdout(io.StringIO()) as out:
            status = check_layers.main(["check_layers.py"])
        self.assertEqual(status, 0, out.getvalue())


if __name__ == "__main__":
    unittest.main()
