"""The benchmark's chart: panels of bars, one group of bars per workload, drawn with matplotlib.
The first panel shows each tool's wall time relative to the floor (log scale), the second
tolvek.exe's under Wine relative to the Wine floor and to ImageMagick, with the targets drawn
as lines.

bench.py writes the figures to docs/bench-chart.json at the end of a full run and draws
docs/bench.png from them; the chart can be drawn again from that file alone:
    python3 bench/chart.py docs/bench-chart.json docs/bench.png
The file holds {"note", "panels": [{"title", "ylabel", "log": bool, "series": [[name, "#rrggbb"],
...], "lines": [[value, label, "#rrggbb"], ...] (optional), "groups": [{"label", "values": {series
name: ratio or null}}]}]}; a null leaves the bar out with "not measured" in its place.
"""
import json
import math
import sys


def draw_panel(ax, panel):
    from matplotlib.ticker import FuncFormatter, LogLocator

    series = panel["series"]
    groups = panel["groups"]
    values = [v for g in groups for v in g["values"].values() if v] or [1]
    width = 0.8 / len(series)
    missing = []
    log = panel.get("log", False)
    for index, (name, colour) in enumerate(series):
        xs = [i + (index - (len(series) - 1) / 2) * width for i in range(len(groups))]
        heights = [g["values"].get(name) for g in groups]
        drawn = [(x, h) for x, h in zip(xs, heights) if h]
        bars = ax.bar([x for x, _ in drawn], [h for _, h in drawn], width * 0.92, color=colour, label=name,
                      zorder=2)
        ax.bar_label(bars, labels=[("%.1f" if log else "%.2f") % h for _, h in drawn], padding=2, fontsize=7)
        missing += [x for x, h in zip(xs, heights) if not h]
    marks = [line[0] for line in panel.get("lines", [])]
    if log:
        ax.set_yscale("log")
        low = min(values + marks)
        ax.set_ylim(1 if low >= 1 else 10 ** math.floor(math.log10(low * 0.8)),
                    10 ** math.ceil(math.log10(max(values) * 1.6)))
        ax.yaxis.set_major_locator(LogLocator(base=10))
        ax.yaxis.set_major_formatter(FuncFormatter(lambda v, _: "%g ×" % v))
        ax.axhline(1, color="#444444", linewidth=0.8)
    else:
        ax.set_ylim(0, max(values + marks) * 1.25)
        ax.yaxis.set_major_formatter(FuncFormatter(lambda v, _: "%g ×" % v))
    for x in missing:
        ax.text(x, ax.get_ylim()[0] * 1.05 if log else 0.02, "not measured", rotation=90, ha="center", va="bottom",
                fontsize=7, color="#777777")
    for index, (value, label, colour) in enumerate(panel.get("lines", [])):
        ax.axhline(value, color=colour, linewidth=1, linestyle="--", zorder=1)
        ax.text(-0.5, value, " " + label, ha="left", va="bottom" if index % 2 == 0 else "top", fontsize=7,
                color=colour, zorder=3)
    ax.set_ylabel(panel["ylabel"])
    ax.set_xticks(range(len(groups)))
    ax.set_xticklabels([g["label"] for g in groups], fontsize=8)
    ax.grid(axis="y", which="major", color="#dddddd", zorder=0)
    if log:
        ax.grid(axis="y", which="minor", color="#f0f0f0", zorder=0)
    ax.set_title(panel["title"], loc="left", fontsize=11)
    ax.legend(loc="upper right", frameon=False, fontsize=8)
    for side in ("top", "right"):
        ax.spines[side].set_visible(False)


def draw(figures, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    # A fixed style and no date in the file, so that the same figures give the same picture.
    plt.rcParams.update({"svg.hashsalt": "tolvek", "font.size": 9})
    panels = figures["panels"]
    fig, axes = plt.subplots(len(panels), 1, figsize=(10, 4.6 * len(panels)), dpi=100, squeeze=False)
    for ax, panel in zip(axes[:, 0], panels):
        draw_panel(ax, panel)
    if figures.get("note"):
        fig.text(0.01, 0.005, figures["note"], fontsize=7.5, color="#555555")
    fig.tight_layout(rect=(0, 0.02, 1, 1))
    fig.savefig(path, metadata={"Software": None})
    plt.close(fig)


def write_and_draw(figures, path_json, path_png):
    with open(path_json, "w") as out:
        json.dump(figures, out, indent=1, ensure_ascii=False)
        out.write("\n")
    draw(figures, path_png)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: chart.py FIGURES.json OUT.png")
    with open(sys.argv[1]) as source:
        draw(json.load(source), sys.argv[2])
