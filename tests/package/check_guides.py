#!/usr/bin/env python3
"""The HTML guides of the package as a browser shows them: headless Chromium lays out each page
at a wide and at a narrow window, and what the page then shows is checked:

- no text reaches past the window or past its own box (a code block that needs scrolling);
- every picture is loaded;
- no space between two Japanese characters, other than in Windows' own names that are written
  with one (スマート アプリ コントロール), nor after 。 or 、 or inside Japanese brackets;
- the page's type is the Windows UI face of its language, not a serif;
- a table is as wide as the text, and each entry of its first column stays on one line;
- a link to the other guide names the file it opens.

A copy of each page with a small script beside it does the measuring, and Chromium gives back
the page's text after that script has run (--dump-dom). Screenshots of the whole pages go into
the given folder, to be looked at.

  check_guides.py GUIDE_FOLDER SCREENSHOT_FOLDER
Exits 1 when a check fails.
"""
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

WIDTHS = (1280, 720)

# Windows' own names that hold a space between two Japanese characters.
NAMES_WITH_SPACES = (
    "スマート アプリ コントロール",
    "アプリとブラウザー コントロール",
    "システム ロケール",
    "コントロール パネル",
    "コマンド プロンプト",
)

FONT_STACKS = {
    "ja": '"Yu Gothic UI", Meiryo, sans-serif',
    "en": '"Segoe UI", Arial, "Yu Gothic UI", Meiryo, sans-serif',
}

# Runs once the page and its pictures are loaded, and leaves its findings as JSON in the page.
MEASURE = r"""
<script>
window.addEventListener("load", () => {
  const problems = [];
  const snippet = (element) => (element.innerText || element.textContent || "").trim().slice(0, 60);
  const width = document.documentElement.clientWidth;
  for (const element of document.body.querySelectorAll("*")) {
    if (element.tagName === "SCRIPT") continue;
    const box = element.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    if (box.right > width + 0.5 || box.left < -0.5)
      problems.push(`${element.tagName} reaches past the window (${Math.round(box.left)} to ${Math.round(box.right)} of ${width}): ${snippet(element)}`);
    const style = getComputedStyle(element);
    if (style.overflowX !== "visible" && element.scrollWidth > element.clientWidth + 1)
      problems.push(`${element.tagName} is wider than its box (${element.scrollWidth} > ${element.clientWidth}): ${snippet(element)}`);
  }
  for (const picture of document.images)
    if (!picture.complete || picture.naturalWidth === 0) problems.push(`picture not loaded: ${picture.getAttribute("src")}`);
  const text = document.body.innerText;
  const textWidth = document.body.clientWidth - parseFloat(getComputedStyle(document.body).paddingLeft)
                  - parseFloat(getComputedStyle(document.body).paddingRight);
  for (const table of document.querySelectorAll("table")) {
    const tableWidth = table.getBoundingClientRect().width;
    if (tableWidth < textWidth - 1)
      problems.push(`a table is ${Math.round(tableWidth)} wide, the text ${Math.round(textWidth)}: ${snippet(table)}`);
    for (const cell of table.querySelectorAll("td:first-child")) {
      const range = document.createRange();
      range.selectNodeContents(cell);
      const lines = [];
      for (const rect of range.getClientRects())
        if (rect.width > 0 && !lines.some((top) => Math.abs(top - rect.top) < rect.height / 2)) lines.push(rect.top);
      if (lines.length > 1) problems.push(`a first-column entry takes ${lines.length} lines: ${snippet(cell)}`);
    }
  }
  const links = [];
  for (const link of document.querySelectorAll("a[href]")) links.push([link.getAttribute("href"), link.textContent]);
  const result = document.createElement("pre");
  result.id = "guide-check";
  result.textContent = JSON.stringify({
    problems, text, links,
    font: getComputedStyle(document.documentElement).fontFamily,
    height: document.documentElement.scrollHeight,
  });
  document.body.appendChild(result);
});
</script>
"""


def chromium(arguments, profile):
    command = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--hide-scrollbars", f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    # Fonts as for a neutral locale: under the Japanese one of the Wine tests, fontconfig would
    # give every sans-serif text its fixed-pitch Japanese face (with a yen sign for each backslash).
    environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    result = subprocess.run(command + arguments, capture_output=True, text=True, timeout=90, env=environment)
    if result.returncode != 0:
        raise RuntimeError(f"chromium {' '.join(arguments)} failed:\n{result.stderr[-2000:]}")
    return result.stdout


def japanese(character):
    code = ord(character)
    return (0x3000 <= code <= 0x30FF or 0x3400 <= code <= 0x4DBF or 0x4E00 <= code <= 0x9FFF
            or 0xF900 <= code <= 0xFAFF or 0xFF01 <= code <= 0xFF9F or 0x20000 <= code <= 0x2FFFF)


# Japanese punctuation that no space follows, and that none comes before.
OPENING = "。、，．：；！？「『（【"
CLOSING = "。、，．：；！？」』）】"


def stray_spaces(text):
    """Spaces between two Japanese characters, after a Japanese full stop, comma or opening
    bracket, or before a closing one."""
    for name in NAMES_WITH_SPACES:
        text = text.replace(name, name.replace(" ", ""))
    found = []
    for match in re.finditer(r"(?=(\S)[ \u00a0]+(\S))", text):
        left, right = match.group(1), match.group(2)
        if (japanese(left) and japanese(right)) or left in OPENING or right in CLOSING:
            found.append(text[max(0, match.start() - 12):match.start() + 14].replace("\n", " "))
    return found


def check_page(page, language, screenshots, profile):
    problems = []
    folder = os.path.dirname(page)
    name = os.path.basename(page)
    with open(page, encoding="utf-8") as source:
        content = source.read()
    measured = os.path.join(folder, f".measure-{name}")
    with open(measured, "w", encoding="utf-8") as copy:
        copy.write(content.replace("</body>", MEASURE + "</body>", 1))
    try:
        for width in WIDTHS:
            dom = chromium([f"--window-size={width},1000", "--virtual-time-budget=5000", "--dump-dom",
                            f"file://{measured}"], profile)
            found = re.search(r'<pre id="guide-check">(.*?)</pre>', dom, re.S)
            if not found:
                problems.append(f"{name} at {width}: the measuring script left nothing")
                continue
            result = json.loads(html.unescape(found.group(1)))
            problems += [f"{name} at {width}: {problem}" for problem in result["problems"]]
            if width == WIDTHS[0]:
                problems += [f"{name}: a stray space: …{spot}…" for spot in stray_spaces(result["text"])]
                if result["font"] != FONT_STACKS[language]:
                    problems.append(f"{name}: its type is {result['font']}, not {FONT_STACKS[language]}")
                for target, text in result["links"]:
                    if target.endswith(".html") and text != target:
                        problems.append(f"{name}: the link to {target} reads {text!r}")
            shot = os.path.join(screenshots, f"{name[:-5]}-{width}.png")
            chromium([f"--window-size={width},{result['height']}", f"--screenshot={shot}", f"file://{page}"], profile)
            if not os.path.isfile(shot):
                problems.append(f"{name} at {width}: no screenshot")
    finally:
        os.remove(measured)
    return problems


def main():
    guides, screenshots = sys.argv[1], sys.argv[2]
    os.makedirs(screenshots, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="guide-chromium-")
    problems = []
    try:
        for language in ("ja", "en"):
            problems += check_page(os.path.join(guides, f"README-{language}.html"), language, screenshots, profile)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    for problem in problems:
        print(f"FAIL: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(f"guides laid out at {' and '.join(map(str, WIDTHS))} px; screenshots in {screenshots}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
