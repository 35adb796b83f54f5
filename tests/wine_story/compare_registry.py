#!/usr/bin/env python3
"""Compares what the story left in the registry on the Linux face (LINUX.reg) with Wine's
(exported by regedit /E, one or more files): the adapter's key, the profile store and the tray's
start-up entry, value for value. The filler after the identity marker of "DefaultKeys" and
"EsarHpsSap" is drawn afresh at every write, so those two compare by marker and length.
  compare_registry.py LINUX.reg WINE.reg...
Prints each difference; exits 1 when there is one."""
import re
import sys

CLASS = r"hkey_local_machine\system\currentcontrolset\control\class" \
        r"\{4d36e972-e325-11ce-bfc1-08002be10318}\0001"
RUN = r"hkey_local_machine\software\microsoft\windows\currentversion\run"
FILLED = {"defaultkeys", "esarhpssap"}


def text_of(path):
    with open(path, "rb") as file:
        data = file.read()
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le")
    return data.decode("latin-1")


def unquote(text):
    """The quoted string at the start of text, unescaped, and the rest after it."""
    assert text[0] == '"', text
    out, i = [], 1
    while text[i] != '"':
        if text[i] == "\\":
            i += 1
        out.append(text[i])
        i += 1
    return "".join(out), text[i + 1:]


def parse(path):
    """{key path (lower case): {value name (lower case): (name, kind, data)}}"""
    keys, key = {}, None
    lines = text_of(path).replace("\r", "").split("\n")
    joined, current = [], ""
    for line in lines:
        if current:
            line = line.lstrip()
        if line.endswith("\\") and not line.startswith("[") and "=hex" in (current + line):
            current += line[:-1]
            continue
        joined.append(current + line)
        current = ""
    for line in joined:
        if not line or line.startswith(";") or line.startswith("REGEDIT4") or \
                line.startswith("Windows Registry Editor"):
            continue
        if line.startswith("["):
            name = line[1:line.rindex("]")]
            name = re.sub(r"^HKLM\\", "HKEY_LOCAL_MACHINE\\\\", name)
            key = keys.setdefault(name.lower(), {})
            continue
        if key is None:
            continue
        if line.startswith("@="):
            name, rest = "@", line[1:]
        else:
            name, rest = unquote(line)
        assert rest.startswith("="), line
        rest = rest[1:]
        if rest.startswith('"'):
            kind, data = "text", unquote(rest)[0]
        elif rest.startswith("dword:"):
            kind, data = "dword", int(rest[6:], 16)
        else:
            kind, data = rest.split(":", 1)
            data = data.replace(" ", "").lower()
        key[name.lower()] = (name, kind, data)
    return keys


def story_part(keys):
    part = {}
    for path, values in keys.items():
        if path == CLASS or "tessavo" in path:
            part[path] = values
        elif path == RUN:
            part[path] = {k: v for k, v in values.items() if k == "airtray.exe"}
    return part


def same(name, a, b):
    if name in FILLED and a[1] == b[1] == "text" and a[2] and b[2]:
        return a[2][0] == b[2][0] and len(a[2]) == len(b[2])
    return a[1:] == b[1:]


def main(arguments):
    if len(arguments) < 2:
        sys.exit(__doc__)
    linux = story_part(parse(arguments[0]))
    wine = {}
    for path in arguments[1:]:
        wine.update(story_part(parse(path)))
    differences = 0
    for path in sorted(set(linux) | set(wine)):
        if path not in wine or path not in linux:
            print(f"key {path}: only on {'Linux' if path in linux else 'Wine'}")
            differences += 1
            continue
        a, b = linux[path], wine[path]
        for name in sorted(set(a) | set(b)):
            if name not in a or name not in b:
                side = "Linux" if name in a else "Wine"
                print(f"{path}: value {(a.get(name) or b.get(name))[0]} only on {side}")
                differences += 1
            elif not same(name, a[name], b[name]):
                print(f"{path}: value {a[name][0]} is {a[name][1:]} on Linux, "
                      f"{b[name][1:]} on Wine")
                differences += 1
    values = sum(len(v) for v in linux.values())
    print(f"registry: {len(linux)} keys, {values} values compared, {differences} differ")
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main(sys.argv[1:])
