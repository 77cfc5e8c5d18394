#!/usr/bin/env python3
"""Times commands against `cp` on a noisy machine: every command once per iteration, in a
shuffled order, each after the same untimed removal of the outputs; each command's time is
divided by the `cp` time of the same iteration, and the median and spread of those ratios are
reported (with --base NAME, also each command's time divided by that command's of the same
iteration), with wall time and process CPU time (user and system, the kernel's worker threads of
the process included) from wait4. Peak resident memory comes from one more run of each under
/usr/bin/time: wait4 would count the memory of the Python process that started the command.
With --pause, each timed command starts that many seconds after the removal, as a player's
runs start apart rather than back to back.

  interleave.py --folder DIR --runs N [--pause SECONDS] [--base NAME] --clean 'rm -rf MUSIC copy'
      NAME=COMMAND ...

One of the commands must be named cp. COMMAND runs through /bin/sh in DIR.
"""
import argparse
import os
import random
import statistics
import subprocess
import time


def timed(command, folder):
    start = time.perf_counter()
    child = subprocess.Popen(["/bin/sh", "-c", "exec " + command], cwd=folder,
                             stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit(f"{command!r} failed with status {child.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def peak_rss_mib(command, folder):
    report = os.path.join(os.path.abspath(folder), ".peak-rss")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, "/bin/sh", "-c", "exec " + command],
                   cwd=folder, stdout=subprocess.DEVNULL, check=True)
    with open(report) as f:
        kib = int(f.read().split()[-1])
    os.remove(report)
    return kib / 1024


def spread(runs, base):
    ratios = [r[0] / b[0] for r, b in zip(runs, base)]
    return f"  {statistics.median(ratios):>10.2f} ({min(ratios):.2f}-{max(ratios):.2f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--pause", type=float, default=0)
    parser.add_argument("--clean", required=True)
    parser.add_argument("--base", help="a second command each is compared with, per iteration")
    parser.add_argument("commands", nargs="+", metavar="NAME=COMMAND")
    args = parser.parse_args()
    commands = dict(c.split("=", 1) for c in args.commands)
    names = list(commands)
    samples = {name: [] for name in names}
    for iteration in range(args.warmup + args.runs):
        order = names[:]
        random.shuffle(order)
        for name in order:
            subprocess.run(["/bin/sh", "-c", args.clean], cwd=args.folder, check=True)
            time.sleep(args.pause)
            result = timed(commands[name], args.folder)
            if iteration >= args.warmup:
                samples[name].append(result)
    peaks = {}
    for name in names:
        subprocess.run(["/bin/sh", "-c", args.clean], cwd=args.folder, check=True)
        peaks[name] = peak_rss_mib(commands[name], args.folder)
    subprocess.run(["/bin/sh", "-c", args.clean], cwd=args.folder, check=True)

    cp = samples["cp"]
    base = samples[args.base] if args.base else None
    print(f"{'command':<22} {'wall':>9} {'x cp (median, min-max)':>24} {'CPU':>9} "
          f"{'x cp CPU':>9} {'peak RSS':>9}" + (f"  x {args.base} (median, min-max)" if base else ""))
    for name in names:
        runs = samples[name]
        ratios = [r[0] / c[0] for r, c in zip(runs, cp)]
        cpu_ratios = [r[1] / c[1] for r, c in zip(runs, cp)]
        wall = statistics.median(r[0] for r in runs)
        cpu = statistics.median(r[1] for r in runs)
        rss = peaks[name]
        print(f"{name:<22} {wall * 1000:>7.0f}ms {statistics.median(ratios):>10.2f} "
              f"({min(ratios):.2f}-{max(ratios):.2f}) {cpu * 1000:>7.0f}ms "
              f"{statistics.median(cpu_ratios):>9.2f} {rss:>7.1f}MiB" + (spread(runs, base) if base else ""))


if __name__ == "__main__":
    main()
