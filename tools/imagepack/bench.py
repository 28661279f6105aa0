#!/usr/bin/env python3
"""Benchmark of QvlImagePack.exe (not a test).

Builds a folder of random partition files of about the given size (a 1 MiB
bootloader, a 16 MiB boot partition, the rest a system partition), then in
one run, interleaved and repeated, times:
  -r   the folder packed into an image
  -d   the image unpacked with "none" (no verity files, the Entire page)
  -dv  the image unpacked with the verity files (the verity pages)
against the floor: one libcrypto SHA-256 pass over the image
(`openssl dgst -sha256`) plus one copy of it (`cp`). Prints the
median wall-clock times, the ratios to the floor, the CPU seconds and the
peak RSS of each (GNU time; before every job a sync, so none pays for the
writes of the one before, and a read of its inputs, so each reads them
from the page cache) against the goals: each within 1.5x of the floor, peak RSS
under 64 MiB plus the hash tree (1/128 of the system partition).

usage: tools/imagepack/bench.py [BUILD_DIR] [MiB] [ROUNDS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

MIB = 1 << 20


def run(argv):
    """Wall seconds, CPU seconds and peak RSS (MiB) of one child, measured by
    GNU time (a small parent: the RSS is the child's own)."""
    os.sync()  # every job starts with no dirty pages of the one before
    report = tempfile.NamedTemporaryFile(prefix="ks-packbench-time.")
    child = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%e %U %S %M"] + argv,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if child.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(argv), child.returncode, child.stderr.decode(errors="replace")))
    wall, user, system, rss_kib = open(report.name).read().split()[-4:]
    return float(wall), float(user) + float(system), int(rss_kib) / 1024.0


def warm(paths):
    """Reads the inputs of the next job once, untimed: every job, the floor
    as well, then reads them from the page cache."""
    for path in paths:
        with open(path, "rb") as f:
            while f.read(8 * MIB):
                pass


def random_file(path, size):
    # AES-CTR of zeros: random-looking bytes much faster than /dev/urandom.
    with open(path, "wb") as out:
        gen = subprocess.Popen(["openssl", "enc", "-aes-128-ctr", "-nosalt", "-pass", "pass:keystamp-bench",
                                "-pbkdf2"], stdin=subprocess.PIPE, stdout=out)
        chunk = bytes(MIB)
        left = size
        while left:
            n = min(left, MIB)
            gen.stdin.write(chunk[:n])
            left -= n
        gen.stdin.close()
        if gen.wait() != 0:
            sys.exit("openssl enc failed")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build")
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    pack = os.path.join(build, "app", "bin", "QvlImagePack.exe")
    work = tempfile.mkdtemp(prefix="ks-packbench.")
    try:
        parts = os.path.join(work, "parts")
        os.mkdir(parts)
        system_size = mib * MIB - 17 * MIB
        for name, size in (("bootloader", MIB), ("boot", 16 * MIB), ("system", system_size)):
            random_file(os.path.join(parts, name + ".PARTITION"), size)
        run([pack, "-c", parts])
        image = os.path.join(work, "image.img")
        copy = os.path.join(work, "copy.img")
        unpacked = os.path.join(work, "unpacked")
        run([pack, "-r", os.path.join(parts, "image.cfg"), parts, image])  # warms the page cache
        jobs = {
            "sha256": lambda: run(["openssl", "dgst", "-sha256", image]),
            "copy": lambda: run(["cp", image, copy]),
            "-r": lambda: run([pack, "-r", os.path.join(parts, "image.cfg"), parts, image]),
            "-d": lambda: run([pack, "-d", image, unpacked, "none"]),
            "-dv": lambda: run([pack, "-d", image, unpacked]),
        }
        results = {name: [] for name in jobs}
        for _ in range(rounds):
            for name, job in jobs.items():
                shutil.rmtree(unpacked, ignore_errors=True)
                if os.path.exists(copy):
                    os.unlink(copy)
                # The pages write a new image (its name holds a time stamp):
                # -r makes it anew, as cp makes its copy.
                if name == "-r":
                    os.unlink(image)
                    warm(os.path.join(parts, f) for f in sorted(os.listdir(parts)))
                else:
                    warm([image])
                results[name].append(job())
        shutil.rmtree(unpacked, ignore_errors=True)

        def median(name, field):
            return statistics.median(r[field] for r in results[name])

        def best(name):
            return min(r[0] for r in results[name])

        floor = median("sha256", 0) + median("copy", 0)
        best_floor = best("sha256") + best("copy")
        tree = system_size / 128 / MIB
        load = os.getloadavg()
        print("image %d MiB (system %.0f MiB, hash tree %.1f MiB), %d rounds, load %.1f %.1f %.1f on %d cores"
              % (os.path.getsize(image) // MIB, system_size / MIB, tree, rounds, *load, os.cpu_count()))
        print("floor (median): sha256 %.3f s + copy %.3f s = %.3f s; best of each: %.3f s"
              % (median("sha256", 0), median("copy", 0), floor, best_floor))
        print("%-4s %8s %8s %8s %8s %9s %9s  %s" % ("mode", "wall s", "ratio", "best s", "ratio", "cpu s", "RSS MiB",
                                                    "goals (ratio <= 1.5, RSS < 64 MiB + tree)"))
        for name, rss_goal in (("-r", 64), ("-d", 64), ("-dv", 64 + tree)):
            wall, cpu, rss = median(name, 0), median(name, 1), max(r[2] for r in results[name])
            ratio = wall / floor
            ok = "met" if ratio <= 1.5 and rss < rss_goal else "NOT met"
            print("%-4s %8.3f %8.2f %8.3f %8.2f %9.3f %9.1f  %s (RSS goal %.1f)"
                  % (name, wall, ratio, best(name), best(name) / best_floor, cpu, rss, ok, rss_goal))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
