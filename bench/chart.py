"""The benchmark's chart: wall time of each tool relative to the floor, one group of bars per
workload, on a log scale, drawn with matplotlib.

bench.py writes the figures to docs/bench-chart.json at the end of a full run and draws
docs/bench.png from them; the chart can be drawn again from that file alone:
    python3 bench/chart.py docs/bench-chart.json docs/bench.png
The file holds {"title", "note", "series": [[name, "#rrggbb"], ...], "groups": [{"label",
"values": {series name: ratio or null}}]}; a null leaves the bar out with "not measured" in its place.
"""
import json
import sys


def draw(figures, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FuncFormatter, LogLocator

    # A fixed style and no date in the file, so that the same figures give the same picture.
    plt.rcParams.update({"svg.hashsalt": "tolvek", "font.size": 9})
    series = figures["series"]
    groups = figures["groups"]
    values = [v for g in groups for v in g["values"].values() if v]
    width = 0.8 / len(series)

    fig, ax = plt.subplots(figsize=(9, 5.2), dpi=100)
    for index, (name, colour) in enumerate(series):
        xs = [i + (index - (len(series) - 1) / 2) * width for i in range(len(groups))]
        heights = [g["values"].get(name) for g in groups]
        drawn = [(x, h) for x, h in zip(xs, heights) if h]
        bars = ax.bar([x for x, _ in drawn], [h for _, h in drawn], width * 0.92, color=colour, label=name,
                      zorder=2)
        ax.bar_label(bars, labels=["%.1f" % h for _, h in drawn], padding=2, fontsize=8)
        for x, h in zip(xs, heights):
            if not h:
                ax.text(x, 1.05, "not measured", rotation=90, ha="center", va="bottom", fontsize=7, color="#777777")

    ax.set_yscale("log")
    ax.set_ylim(1, 10 ** (len(str(int(max(values) * 1.6)))))
    ax.yaxis.set_major_locator(LogLocator(base=10))
    ax.yaxis.set_major_formatter(FuncFormatter(lambda v, _: "%g ×" % v))
    ax.set_ylabel("wall time ÷ the floor's (log scale; lower is better)")
    ax.set_xticks(range(len(groups)))
    ax.set_xticklabels([g["label"] for g in groups])
    ax.set_xlabel("workload")
    ax.grid(axis="y", which="major", color="#dddddd", zorder=0)
    ax.grid(axis="y", which="minor", color="#f0f0f0", zorder=0)
    ax.axhline(1, color="#444444", linewidth=0.8)
    ax.set_title(figures["title"], loc="left", fontsize=12)
    if figures.get("note"):
        fig.text(0.01, 0.01, figures["note"], fontsize=7.5, color="#555555")
    ax.legend(loc="upper right", frameon=False)
    for side in ("top", "right"):
        ax.spines[side].set_visible(False)
    fig.tight_layout(rect=(0, 0.04, 1, 1))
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
