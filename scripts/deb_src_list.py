#!/usr/bin/env python3
"""Writes a deb-src list (deb822) made from the machine's own Debian package sources: the same
addresses, suites, components and keyrings, for source packages instead of binary ones. Only
the entries for this release (its suite, -updates and -security) are taken.

    deb_src_list.py OUTPUT
"""
import glob
import re
import sys


def release_codename():
    with open("/etc/os-release", encoding="utf-8") as release:
        for line in release:
            if line.startswith("VERSION_CODENAME="):
                return line.split("=", 1)[1].strip().strip('"')
    sys.exit("deb_src_list.py: no VERSION_CODENAME in /etc/os-release")


def one_line_entries(path):
    """Entries of a one-line style list: deb [options] uri suite components..."""
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.split("#", 1)[0].strip()
            if not line.startswith("deb "):
                continue
            options = {}
            match = re.match(r"deb\s+\[([^\]]*)\]\s+(.*)", line)
            rest = line[4:]
            if match:
                for option in match.group(1).split():
                    key, _, value = option.partition("=")
                    options[key] = value
                rest = match.group(2)
            words = rest.split()
            if len(words) >= 3:
                yield {"URIs": words[0], "Suites": words[1], "Components": " ".join(words[2:]),
                       "Signed-By": options.get("signed-by", "")}


def deb822_entries(path):
    with open(path, encoding="utf-8") as text:
        stanzas = re.split(r"\n\s*\n", text.read())
    for stanza in stanzas:
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line:
                continue
            key, _, value = line.partition(":")
            fields[key.strip()] = value.strip()
        if "deb" in fields.get("Types", "").split() and fields.get("Enabled", "yes") != "no":
            yield fields


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    codename = release_codename()
    wanted = {codename, codename + "-updates", codename + "-security"}
    entries = []
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
        try:
            entries += list(one_line_entries(path))
        except FileNotFoundError:
            pass
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        entries += list(deb822_entries(path))
    stanzas = []
    for entry in entries:
        suites = [suite for suite in entry.get("Suites", "").split() if suite in wanted]
        if not suites:
            continue
        stanza = ["Types: deb-src", "URIs: " + entry["URIs"], "Suites: " + " ".join(suites),
                  "Components: " + entry.get("Components", "main")]
        if entry.get("Signed-By"):
            stanza.append("Signed-By: " + entry["Signed-By"])
        stanzas.append("\n".join(stanza) + "\n")
    if not stanzas:
        sys.exit("deb_src_list.py: no Debian package source for " + codename + " on this machine")
    with open(sys.argv[1], "w", encoding="utf-8") as output:
        output.write("\n".join(stanzas))


main()
