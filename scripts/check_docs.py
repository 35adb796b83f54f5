#!/usr/bin/env python3
"""Fails when README.md or docs/*.md names a repository path that does not exist.

What counts as a path (inline code spans and the targets of links and pictures):
  * a word whose first folder is one of the repository's top-level entries (`core/...`,
    `scripts/test.sh`); it is resolved from the repository root and may be a stem
    (`core/datapath/transmit_build` stands for its .h and .cpp);
  * a code span that is a single word with a `/` or a source suffix (`machine/`,
    `chip/chip.h`, `send_timer.cpp`); it is resolved from the root or from any folder the same
    doc has named before it, itself or as the folder of a file it named (a doc introduces a
    folder, then lists what is inside it);
  * `name.*` stands for any file with that stem, and so does a stem with no suffix.
Placeholders (`fuzz_<name>.cpp`), globs and generated places (`build/...`) are not checked.

Usage: check_docs.py [ROOT] [FILE...]   (default: the repository this script lives in,
README.md and docs/*.md). Prints each missing path as FILE:LINE: `path` and exits 1.
"""
import os
import pathlib
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".h", ".cpp", ".md", ".sh", ".py", ".toml", ".cmake", ".txt", ".json",
                   ".png", ".rc", ".def", ".inf")
STEM_SUFFIXES = (".h", ".cpp")
SPAN = re.compile(r"(`+)(.+?)\1", re.DOTALL)
LINK = re.compile(r"\]\(([^)\s]+)\)")
STRIP = "()[]{},;:'\"<>"


def top_level_entries(root):
    try:
        out = subprocess.run(["git", "-C", str(root), "ls-files"], capture_output=True,
                             text=True, check=True).stdout
        return {line.split("/", 1)[0] for line in out.splitlines() if line}
    except (OSError, subprocess.CalledProcessError):
        return {p.name for p in root.iterdir() if not p.name.startswith(".")}


def exists(root, rel):
    path = root / rel
    if rel.endswith(".*"):
        return any(path.parent.glob(path.name))
    if rel.endswith("/"):
        return path.is_dir()
    if path.exists():
        return True
    return any(path.with_name(path.name + s).is_file() for s in STEM_SUFFIXES)


def blocks(text):
    """Yields (first line number, text) for each paragraph or table row outside fenced code."""
    lines = text.split("\n")
    fenced = False
    start, chunk = None, []
    for number, line in enumerate(lines, 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            line = ""
        # Table rows stand each on their own.
        if fenced or not line.strip() or line.startswith("|"):
            if chunk:
                yield start, "\n".join(chunk)
            start, chunk = None, []
            if line.startswith("|") and not fenced:
                yield number, line
            continue
        if start is None:
            start = number
        chunk.append(line)
    if chunk:
        yield start, "\n".join(chunk)


def missing_in(root, tops, doc):
    found = []
    folders = [""]
    for first, block in blocks(doc.read_text(encoding="utf-8")):
        names = [(m.start(), m.group(2).strip(), True) for m in SPAN.finditer(block)]
        names += [(m.start(), m.group(1), False) for m in LINK.finditer(block)]
        for offset, span, is_code in sorted(names):
            line = first + block.count("\n", 0, offset)
            words = span.split()
            for word in words:
                if "<" in word or "$" in word or "://" in word:
                    continue
                word = word.strip(STRIP).split("#", 1)[0]
                stem = word[:-2] if word.endswith(".*") else word
                if not word or "*" in stem or (is_code and word.startswith(".")) \
                        or word.startswith("build/"):
                    continue
                head = word.split("/", 1)[0]
                if "/" in word and head in tops:
                    candidates = [""]
                elif (is_code and len(words) == 1 and re.fullmatch(r"[\w.\-/*]+", word)
                      and (word.endswith(("/", ".*")) or word.endswith(SOURCE_SUFFIXES))):
                    candidates = list(reversed(folders))
                elif not is_code:
                    here = os.path.relpath(doc.parent, root)
                    candidates = ["" if here == "." else here + "/"]
                else:
                    continue
                hit = next((c for c in candidates if exists(root, c + word)), None)
                if hit is None:
                    found.append(f"{os.path.relpath(doc, root)}:{line}: `{word}`")
                else:
                    folder = hit + word
                    if not (root / folder).is_dir() or folder.endswith(".*"):
                        folder = folder.rsplit("/", 1)[0] if "/" in folder else ""
                    folder = folder.rstrip("/") + "/" if folder else ""
                    if folder not in folders:
                        folders.append(folder)
    return found


def main(argv):
    root = pathlib.Path(argv[1]).resolve() if len(argv) > 1 else \
        pathlib.Path(__file__).resolve().parent.parent
    docs = [pathlib.Path(a).resolve() for a in argv[2:]] or \
        [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    tops = top_level_entries(root)
    missing = [m for doc in docs for m in missing_in(root, tops, doc)]
    for m in missing:
        print(f"{m} does not exist", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
