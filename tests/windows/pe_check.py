#!/usr/bin/env python3
"""Inspects the Windows binaries as PE files: machine, subsystem, entry point, imported modules
and functions, exported names. The headers are read here; the import and export tables come from
binutils' objdump, so the tables are read by a tool that is not ours.

Usage: pe_check.py BIN_DIR   (prints one line per check and 'N passed, N failed')
"""
import os
import re
import struct
import subprocess
import sys

OBJDUMP = "i686-w64-mingw32-objdump"
NM = "i686-w64-mingw32-nm"
I386 = 0x14C
NATIVE, GUI, CONSOLE = 1, 2, 3
IMAGE_FILE_DLL = 0x2000

# The functions the library uses by the names Windows gives them.
AIRGATE_IMPORTS = {
    "ADVAPI32.dll": {"RegOpenKeyExA", "RegEnumKeyExA", "RegQueryValueExA", "RegCloseKey",
                     "InitializeSecurityDescriptor", "SetSecurityDescriptorDacl"},
    "KERNEL32.dll": {"GetVersion", "CreateFileA", "DeviceIoControl", "GetOverlappedResult",
                     "CreateEventA", "OpenEventW", "CloseHandle", "WaitForSingleObject",
                     "OpenProcess", "GetCurrentProcessId", "LoadLibraryA", "GetProcAddress",
                     "FreeLibrary", "GetProcessHeap", "HeapAlloc", "HeapReAlloc", "HeapFree"},
    "msvcrt.dll": set(),
}
AIRGATE_EXPORTS = {
    "MacGetNames", "MacGetNamesEx", "MacGetNamesUsingKeys", "MacFreeNames", "MacFindFirstMatch",
    "MacFindFirstMatchEx", "MacOpen", "MacClose", "MacIoctl", "MacEventCreate", "MacEventDestroy",
    "MacEventWait", "MacMemorySize", "MacMemoryAllocate", "MacMemoryFree",
    "MacMessageCreateQueue", "MacMessageDestroyQueue",
}
APPLET_RUNTIME = {"KERNEL32.dll": set(), "msvcrt.dll": set()}
# The applets: the dialog framework's Windows face over USER32 and COMCTL32 (and SHELL32 for the
# notification icon), the registry, and airgate.dll by its plain names.
APPLET_IMPORTS = {
    "USER32.dll": {"DialogBoxParamA", "SendMessageA", "PostMessageA", "SetTimer", "KillTimer",
                   "MessageBoxA", "LoadStringA", "LoadIconA", "RegisterWindowMessageA"},
    "COMCTL32.DLL": {"PropertySheetA", "CreatePropertySheetPageA"},
    "ADVAPI32.dll": {"RegOpenKeyExA", "RegQueryValueExA", "RegSetValueExA", "RegCloseKey"},
    "KERNEL32.dll": {"LoadLibraryA", "GetProcAddress", "FreeLibrary", "CreateMutexA",
                     "CreateProcessA"},
    "msvcrt.dll": set(),
    "airgate.dll": {"MacFindFirstMatchEx", "MacOpen", "MacClose", "MacIoctl"},
}
TRAY_IMPORTS = dict(APPLET_IMPORTS, **{
    "SHELL32.dll": {"Shell_NotifyIconA"},
    "USER32.dll": APPLET_IMPORTS["USER32.dll"] | {"TrackPopupMenu", "LoadMenuA"},
    "KERNEL32.dll": {"LoadLibraryA", "GetProcAddress", "FreeLibrary", "CreateMutexA",
                     "ReleaseMutex", "GetCommandLineA"},
})
RT_ICON_GROUP, RT_MENU, RT_DIALOG = 14, 4, 5
KERNEL_MODULES = {"NDIS.SYS", "ntoskrnl.exe", "HAL.dll", "USBD.SYS"}

# name: (subsystem, is a DLL, modules it may import with the functions it must import, whether
# other modules are refused, exports exactly)
BINARIES = {
    "airgate.dll": dict(subsystem=GUI, dll=True, imports=AIRGATE_IMPORTS, exports=AIRGATE_EXPORTS),
    "airtext.dll": dict(subsystem=GUI, dll=True, imports=APPLET_RUNTIME,
                        exports={"AirTextResources"}, resources=True),
    "airhint.dll": dict(subsystem=GUI, dll=True, imports=APPLET_RUNTIME,
                        exports={"CSHInitialize"}),
    # The control panel looks up CPlApplet by its plain name, the tray and setup scripts call
    # Configure, setup programs the install exports by their decorated names.
    "airpanel.cpl": dict(subsystem=GUI, dll=True, imports=APPLET_IMPORTS,
                         exports={"CPlApplet", "Configure", "_InstallAndBindAdapter@16",
                                  "_RemoveAndUnbindAdapter@16"}),
    "airtray.exe": dict(subsystem=GUI, dll=False, imports=TRAY_IMPORTS, exports=set()),
    "airpci.sys": dict(subsystem=NATIVE, dll=False,
                       imports={"NDIS.SYS": {"NdisMRegisterMiniport", "NdisInitializeWrapper"}},
                       allowed=KERNEL_MODULES, exports=set(), driver=True),
    "airusb.sys": dict(subsystem=NATIVE, dll=False,
                       imports={"NDIS.SYS": {"NdisMRegisterMiniport", "NdisInitializeWrapper"}},
                       allowed=KERNEL_MODULES, exports=set(), driver=True),
}


def headers(data):
    """Machine, characteristics, entry point RVA, image base and subsystem of a PE image."""
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    machine, _, _, _, _, optional_size, characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    if magic != 0x10B:
        raise ValueError("not a PE32 optional header: %#x" % magic)
    entry = struct.unpack_from("<I", data, opt + 16)[0]
    image_base = struct.unpack_from("<I", data, opt + 28)[0]
    checksum_at = opt + 64
    checksum = struct.unpack_from("<I", data, checksum_at)[0]
    subsystem = struct.unpack_from("<H", data, opt + 68)[0]
    return dict(machine=machine, characteristics=characteristics, entry=entry,
                image_base=image_base, subsystem=subsystem, optional_size=optional_size,
                checksum=checksum, computed_checksum=image_checksum(data, checksum_at))


def image_checksum(data, checksum_at):
    """The PE image checksum: 16-bit one's-complement-style sum of the file with the checksum
    field taken as zero, folded, plus the file's length."""
    padded = data + b"\0" * (len(data) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    for (word,) in struct.iter_unpack("<H", data[checksum_at:checksum_at + 4]):
        total -= word  # the field itself counts as zero
        if total < 0:
            total += 0xFFFF
    total = (total & 0xFFFF) + (total >> 16)
    return (total & 0xFFFF) + len(data)


def resource_names(data):
    """The (type, name) pairs of the image's resource directory, numeric names only."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from(
        "<H", data, pe + 20)[0]
    opt = pe + 24
    rva, size = struct.unpack_from("<II", data, opt + 96 + 2 * 8)
    if size == 0:
        return set()
    base = None
    for i in range(sections):
        sec = opt + optional_size + 40 * i
        vsize, vaddr, _, raw = struct.unpack_from("<IIII", data, sec + 8)
        if vaddr <= rva < vaddr + vsize:
            base = raw + (rva - vaddr)
    if base is None:
        raise ValueError("resource directory outside every section")

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", data, base + offset + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            yield name, target

    pairs = set()
    for rtype, types in entries(0):
        if not types & 0x80000000 or rtype & 0x80000000:
            continue
        for name, _ in entries(types & 0x7FFFFFFF):
            if not name & 0x80000000:
                pairs.add((rtype, name))
    return pairs


def loaded_resources():
    """The resources the applets load, from the identifiers in resource_ids.h."""
    ids = os.path.join(os.path.dirname(__file__), "../../platform/airtext/resource_ids.h")
    kinds = {"IDD": RT_DIALOG, "IDI": RT_ICON_GROUP, "IDR": RT_MENU}
    wanted = set()
    with open(ids) as f:
        for m in re.finditer(r"constexpr int (ID[DIR])_\w+ = (\d+);", f.read()):
            wanted.add((kinds[m.group(1)], int(m.group(2))))
    return wanted


def tables(path):
    """Imported functions by module and exported names, as objdump reads them."""
    text = subprocess.run([OBJDUMP, "-p", path], check=True, capture_output=True, text=True).stdout
    imports, exports = {}, set()
    module = None
    section = None
    for line in text.splitlines():
        if line.startswith("The Import Tables"):
            section = "imports"
        elif line.startswith("The Export Tables"):
            section = "exports"
        elif line.startswith("The Function Table") or line.startswith("PE File Base Relocations"):
            section = None
        elif section == "imports":
            m = re.match(r"\s+DLL Name: (\S+)", line)
            if m:
                module = m.group(1)
                imports.setdefault(module, set())
                continue
            m = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)$", line)
            if m and module:
                imports[module].add(m.group(1))
        elif section == "exports":
            m = re.match(r"\s+\[\s*\d+\] (\S+)$", line)
            if m:
                exports.add(m.group(1))
    return imports, exports


def symbols(path):
    """Name to address of every symbol in the image's symbol table."""
    text = subprocess.run([NM, path], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


def check(name, path, want):
    results = []

    def expect(what, ok, detail=""):
        results.append((f"{name}: {what}", ok, detail))

    with open(path, "rb") as f:
        h = headers(f.read())
    expect("machine i386", h["machine"] == I386, hex(h["machine"]))
    expect("subsystem %d" % want["subsystem"], h["subsystem"] == want["subsystem"],
           str(h["subsystem"]))
    is_dll = bool(h["characteristics"] & IMAGE_FILE_DLL)
    expect("DLL flag %s" % want["dll"], is_dll == want["dll"])
    expect("has an entry point", h["entry"] != 0)
    # Windows checks the checksum of every driver it loads.
    expect("image checksum", h["checksum"] == h["computed_checksum"],
           "%#x, computed %#x" % (h["checksum"], h["computed_checksum"]))
    imports, exports = tables(path)
    if want.get("driver"):
        table = symbols(path)
        address = table.get("_DriverEntry@8")
        expect("entry point is DriverEntry",
               address is not None and address - h["image_base"] == h["entry"],
               "entry %#x, DriverEntry %s" % (h["entry"], address and hex(address - h["image_base"])))
        # Nothing runs a kernel image's static constructors: the list between the linker's
        # markers must be empty (its -1 head and 0 tail only), and no initializer may exist.
        initializers = sorted(n for n in table if n.startswith("__GLOBAL__sub_I_"))
        span = table.get("___DTOR_LIST__", 0) - table.get("___CTOR_LIST__", 0)
        expect("no static constructors", not initializers and span <= 8, " ".join(initializers))
        # The kernel modules export undecorated names; MinGW's USBD.SYS import library names the
        # two configuration services decorated, which cannot be checked against the system here.
        decorated = sorted(f for m, fs in imports.items() if m != "USBD.SYS" for f in fs
                           if "@" in f or f.startswith("_"))
        expect("imports undecorated names", not decorated, " ".join(decorated))
    if want.get("resources"):
        with open(path, "rb") as f:
            missing = loaded_resources() - resource_names(f.read())
        expect("holds every dialog, icon and menu the applets load", not missing,
               " ".join("%d/%d" % pair for pair in sorted(missing)))
    allowed = want.get("allowed", set(want["imports"]))
    strangers = sorted(set(imports) - allowed)
    expect("imports only from " + ", ".join(sorted(allowed)), not strangers, " ".join(strangers))
    for module, functions in want["imports"].items():
        missing = sorted(functions - imports.get(module, set()))
        expect("imports from %s what it uses" % module, not missing, " ".join(missing))
    extra, absent = sorted(exports - want["exports"]), sorted(want["exports"] - exports)
    expect("exports exactly the %d names" % len(want["exports"]), not extra and not absent,
           "extra: %s missing: %s" % (extra, absent))
    return results


def main():
    bin_dir = sys.argv[1]
    names = sys.argv[2:] or sorted(BINARIES)
    passed = failed = 0
    for name in names:
        path = os.path.join(bin_dir, name)
        if not os.path.exists(path):
            print(f"FAIL {name}: not built")
            failed += 1
            continue
        for what, ok, detail in check(name, path, BINARIES[name]):
            print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else f" ({detail})"))
            passed, failed = passed + ok, failed + (not ok)
    print(f"pe: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
