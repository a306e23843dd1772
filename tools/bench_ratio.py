#!/usr/bin/python3
"""Prints builder / floor per mix and size from a Google Benchmark JSON file, with time and memory per file."""
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    runs = json.load(f)["benchmarks"]
by_name = {r["name"]: r for r in runs if r.get("run_type", "iteration") == "iteration"}
print(f"{'mix':<10}{'files':>8}{'builder ms':>12}{'floor ms':>10}{'ratio':>7}{'us/file':>9}{'held B/file':>13}")
for name, run in by_name.items():
    if not name.startswith("builder/"):
        continue
    floor = by_name.get(name.replace("builder/", "floor/", 1))
    if floor is None:
        continue
    mix, files = name.split("/")[1], int(name.split("/")[2])
    ratio = run["real_time"] / floor["real_time"] if floor["real_time"] else float("nan")
    per_file_us = run["real_time"] * 1000.0 / files  # real_time is in ms
    print(f"{mix:<10}{files:>8}{run['real_time']:>12.3f}{floor['real_time']:>10.3f}{ratio:>7.2f}"
          f"{per_file_us:>9.2f}{run.get('held_bytes_per_file', 0):>13.1f}")
