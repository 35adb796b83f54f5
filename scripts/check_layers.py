#!/usr/bin/env python3
"""Fails when a file includes a header its folder must not see.

Every file includes others by their path from the repository root, so the compiler alone would
let any file include any other. The arrows of the layering are kept here instead:
  * the platform knows no model and no product; the models know no product;
  * product code (the driver core, both drivers, airgate, the panel, the tray) includes its own
    folder, what it is built on, and the platform's front headers only (never a framework host,
    the virtual machine, a model, the lab or a test);
  * product code includes nothing in angle brackets but the C++ standard library: Windows'
    headers reach it only through the platform's front headers, except in a product's `win32/`
    folder, the Windows-only entry files of the Windows build, which include Windows' own.

A rule is a list of prefixes (ending in "/", a folder) and exact paths. Folders without a rule
(tests, fuzz, lab, tools) may include anything.

Usage: check_layers.py [ROOT]   (default: the repository this script lives in). Prints each
include that breaks a rule as FILE:LINE: `header` (what FOLDER may include) and exits 1.
"""
import pathlib
import re
import subprocess
import sys

# What a miniport includes: the kernel's and the framework's front headers, the Win9x bridge's
# services and the little-endian helpers.
KERNEL_FRONT = [
    "platform/kernel/wdm.h",
    "platform/kernel/le_bytes.h",
    "platform/kernel/base_types.h",
    "platform/ndis/ndis.h",
    "platform/ndis/ntddndis.h",
    "platform/bridge/vxd.h",
]
USB_FRONT = ["platform/usb/usb.h"]
# What a user-mode program includes: Win32, the control panel interface, the wireless service,
# the framework's user-mode request codes and the little-endian helpers.
USER_FRONT = [
    "platform/win32/windows.h",
    "platform/win32/cpl.h",
    "platform/win32/wireless_service.h",
    "platform/win32/wireless_names.h",
    "platform/ndis/ntddndis.h",
    "platform/kernel/le_bytes.h",
]
# The dialog framework as the applets use it (not the test's person nor the window manager's
# own records) and the resource identifiers.
APPLET_FRONT = [
    "platform/mfc/controls.h",
    "platform/mfc/ddx.h",
    "platform/mfc/desktop.h",
    "platform/mfc/dialog.h",
    "platform/mfc/edit_field.h",
    "platform/mfc/menu.h",
    "platform/mfc/message_map.h",
    "platform/mfc/notification_area.h",
    "platform/mfc/property_sheet.h",
    "platform/mfc/resources.h",
    "platform/mfc/winuser.h",
    "platform/mfc/wnd.h",
    "platform/airtext/resource_ids.h",
]
# The key library the drivers and the panel share: the stored key text and pass-phrase keys.
KEY_LIBRARY = ["core/keytext/key_text.h", "core/keytext/pass_phrase_keys.h"]
AIRGATE = ["MacIoctl/airgate.h"]
# The private request codes: one header, dependency-free, that the drivers and both applets share.
REQUEST_CODES = ["core/private/private_oids.h"]

RULES = {
    "platform": ["platform/"],
    # The models share the record ids' names with the drivers (numbers and names, no code).
    "sim": ["platform/", "sim/", "core/record_ids.h"],
    "core": KERNEL_FRONT + ["core/"],
    "PCIDriver": KERNEL_FRONT + ["core/", "PCIDriver/"],
    "USBDriver": KERNEL_FRONT + USB_FRONT + ["core/", "USBDriver/"],
    "MacIoctl": USER_FRONT + ["MacIoctl/"],
    "NetCfg": USER_FRONT + APPLET_FRONT + KEY_LIBRARY + AIRGATE + REQUEST_CODES + ["NetCfg/"],
    "NetStat": USER_FRONT + APPLET_FRONT + AIRGATE + REQUEST_CODES + ["NetCfg/", "NetStat/"],
}
PRODUCT = {"core", "PCIDriver", "USBDriver", "MacIoctl", "NetCfg", "NetStat"}

# The C++20 standard library, and the C library as C++ names it.
STANDARD = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
condition_variable coroutine deque exception execution filesystem format forward_list fstream
functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list
locale map memory memory_resource mutex new numbers numeric optional ostream queue random ranges
ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
version cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal
cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
""".split())

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".cpp")


def allowed(header, rule):
    return any(header == entry or (entry.endswith("/") and header.startswith(entry))
               for entry in rule)


# The Windows headers a product's Windows-only entry files (its `win32/` folder) include.
WINDOWS_SDK = {"windows.h", "commctrl.h", "shellapi.h", "prsht.h", "cpl.h"}


def breaches(relative, text):
    """(line, header, why) for each include of `text`, a file at `relative`, that breaks a rule."""
    folder = relative.split("/", 1)[0]
    rule = RULES.get(folder)
    if rule is None:
        return []
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        bracket, header = match.groups()
        if bracket == "<":
            windows_entry = "/win32/" in relative and header in WINDOWS_SDK
            if folder in PRODUCT and header not in STANDARD and not windows_entry:
                found.append((number, header, "product code includes only the standard "
                              "library in angle brackets"))
        elif not allowed(header, rule):
            found.append((number, header, f"{folder}/ may include {', '.join(rule)}"))
    return found


def tracked_sources(root):
    try:
        out = subprocess.run(["git", "-C", str(root), "ls-files", "--cached", "--others",
                              "--exclude-standard"], capture_output=True, text=True,
                             check=True).stdout
        names = out.splitlines()
    except (OSError, subprocess.CalledProcessError):
        names = [str(p.relative_to(root)) for p in root.rglob("*") if p.is_file()]
    return sorted(n for n in names if n.endswith(SOURCE_SUFFIXES) and (root / n).is_file())


def main(argv):
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).parent.parent)
    failures = 0
    for relative in tracked_sources(root):
        text = (root / relative).read_text(encoding="utf-8", errors="replace")
        for number, header, why in breaches(relative, text):
            print(f"{relative}:{number}: `{header}` ({why})")
            failures += 1
    if failures:
        print(f"{failures} include(s) cross the layering; see scripts/check_layers.py")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
